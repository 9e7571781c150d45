#!/usr/bin/env python3
"""Writes the two files that describe kvar-mcp's MCP bundle:

  manifest  manifest.json of the bundle (kvar-mcp-VERSION.mcpb): the Linux
            and Windows x86-64 binaries, the tools as the built binary lists
            them, and the settings a desktop client asks for.
  server    server.json, the bundle's entry in the MCP Registry format.

Both take their settings from SETTINGS below, so the bundle and the registry
entry offer the same environment variables.

Usage:
  packaging/bundle.py manifest --version V --tools TOOLS_LIST.json --out manifest.json
  packaging/bundle.py server --version V --url BUNDLE_URL --sha256 HEX --out server.json

TOOLS_LIST.json is the result of a handshake-era tools/list of the built
kvar-mcp without --read-only (an object with "tools").
"""
import argparse
import json
import sys

NAME = "kvar-mcp"
REGISTRY_NAME = "org.kestovar/kvar-mcp"
REGISTRY_SCHEMA = "https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json"
DESCRIPTION = "Operate a KESTOVAR game-server shard: health, players, protection and maintenance"
AUTHOR = {"name": "kvar-mcp developers", "email": "kvar-mcp@kestovar.org"}
LINUX_BINARY = "server/linux-x86_64/kvar-mcp"
WINDOWS_BINARY = "server/windows-x86_64/kvar-mcp.exe"

# One row per setting: the user_config key, the environment variable, the
# bundle's type, title and description, the default, whether it is a secret,
# and the registry's format. Every setting is optional and has a default, as a
# desktop client leaves a setting without one as the literal text
# "${user_config.KEY}"; an empty value means unset.
SETTINGS = [
    ("admin_url", "ADMIN_URL", "string", "Admin URL",
     "The shard's loopback admin origin, such as http://127.0.0.1:39002. For a remote shard, "
     "the local port of kvar-mcp-tunnel.",
     "http://127.0.0.1:39002", False, "string"),
    ("token", "TORVASHEN_SERVER_TOKEN", "string", "Admin token",
     "Bearer token of the shard's admin API. Leave empty when a token file is given: the file "
     "wins.",
     "", True, "string"),
    ("token_file", "TORVASHEN_SERVER_TOKEN_FILE", "file", "Admin token file",
     "A file that holds the token, read at each tool call. When given, it wins over the token "
     "above.",
     "", False, "filepath"),
    ("read_only", "READ_ONLY", "boolean", "Read-only",
     "Offer only the 11 tools that read the shard. Turn off to allow the 15 that change it "
     "(kick, ban, maintenance, restarts).",
     True, False, "boolean"),
    ("max_players", "MAX_PLAYERS", "number", "Player guard rail",
     "The shard's configured session cap, which kvar_net_guard compares the player count with.",
     8192, False, "number"),
    # --- List paging and the operator's policy. For the policy, empty means
    # --- unset: kvar-mcp's own default applies. Adjust here when these
    # --- settings change.
    ("list_paging", "KVAR_LIST_PAGING", "boolean", "List paging for older clients",
     "Offer limit, offset, match, fields and sort on the list tools to clients of the "
     "2024-11-05 protocol too (2026-07-28 clients always have them).",
     False, False, "boolean"),
    ("tools", "KVAR_TOOLS", "string", "Tools offered",
     "Comma-separated tool names and the groups read, mutating, destructive that may be offered. Empty: every tool.",
     "", False, "string"),
    ("disabled_tools", "KVAR_DISABLED_TOOLS", "string", "Tools withheld",
     "Comma-separated tool names and groups (read, mutating, destructive) never to offer. Empty: none.",
     "", False, "string"),
    ("action_limit", "KVAR_ACTION_LIMIT", "string", "Action limit",
     "At most N mutating calls carried out per period, such as 20/min, 5/10s or 100/h. Empty: no limit.",
     "", False, "string"),
    ("confirm", "KVAR_CONFIRM", "string", "Confirmation",
     "off, destructive or mutating: which calls wait for a person's yes (asked through the client where it can ask, refused where it cannot). Empty: off.",
     "", False, "string"),
    # A string, not a file picker: the log need not exist yet.
    ("audit_log", "KVAR_AUDIT_LOG", "string", "Audit log file",
     "A file that receives one JSON line for each action's intent and outcome and each refusal (created with mode 0600). Empty: no log.",
     "", False, "filepath"),
]


def manifest(version, tools_list):
    tools = [{"name": t["name"], "description": t["description"]} for t in tools_list["tools"]]
    if not tools:
        raise SystemExit("bundle: the tools/list result holds no tools")
    env = {variable: "${user_config.%s}" % key for key, variable, *_ in SETTINGS}
    user_config = {}
    for key, _, kind, title, description, default, secret, _ in SETTINGS:
        option = {"type": kind, "title": title, "description": description,
                  "required": False, "default": default}
        if secret:
            option["sensitive"] = True
        user_config[key] = option
    return {
        "manifest_version": "0.3",
        "name": NAME,
        "display_name": "KESTOVAR shard (kvar-mcp)",
        "version": version,
        "description": DESCRIPTION,
        "long_description": (
            "kvar-mcp operates one KESTOVAR game-server shard through its loopback admin HTTP API: "
            f"{len(tools)} tools that read its health, players, vehicles, join policy, resources, "
            "characters and audit log, and that kick, ban, allow and block players, run "
            "maintenance, economy and world actions and start, stop or restart resources and the "
            "shard.\n\nIt starts read-only: turn the Read-only setting off to allow the tools "
            "that change the shard. A remote shard is reached through an SSH tunnel "
            "(kvar-mcp-tunnel) whose local port goes into the Admin URL."),
        "author": AUTHOR,
        "license": "Apache-2.0",
        "keywords": ["kestovar", "game server", "operations", "moderation"],
        "icon": "icon.png",
        "server": {
            "type": "binary",
            "entry_point": LINUX_BINARY,
            "mcp_config": {
                "command": "${__dirname}/" + LINUX_BINARY,
                "args": [],
                "env": env,
                "platform_overrides": {
                    "win32": {"command": "${__dirname}/" + WINDOWS_BINARY},
                },
            },
        },
        "tools": tools,
        "compatibility": {"platforms": ["linux", "win32"]},
        "user_config": user_config,
    }


def server(version, url, sha256):
    variables = []
    for _, variable, _, _, description, default, secret, fmt in SETTINGS:
        entry = {"name": variable, "description": description,
                 "isRequired": False, "isSecret": secret, "format": fmt}
        if isinstance(default, bool):
            entry["default"] = "true" if default else "false"
            entry["choices"] = ["true", "false"]
        else:
            entry["default"] = str(default)
        variables.append(entry)
    return {
        "$schema": REGISTRY_SCHEMA,
        "name": REGISTRY_NAME,
        "title": "kvar-mcp",
        "description": DESCRIPTION,
        "version": version,
        "packages": [{
            "registryType": "mcpb",
            "identifier": url,
            "version": version,
            "fileSha256": sha256,
            "transport": {"type": "stdio"},
            "environmentVariables": variables,
        }],
    }


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    m = sub.add_parser("manifest")
    m.add_argument("--version", required=True)
    m.add_argument("--tools", required=True)
    m.add_argument("--out", required=True)
    s = sub.add_parser("server")
    s.add_argument("--version", required=True)
    s.add_argument("--url", required=True)
    s.add_argument("--sha256", required=True)
    s.add_argument("--out", required=True)
    opts = parser.parse_args()
    if opts.what == "manifest":
        with open(opts.tools, encoding="utf-8") as f:
            document = manifest(opts.version, json.load(f))
    else:
        document = server(opts.version, opts.url, opts.sha256)
    with open(opts.out, "w", encoding="utf-8") as out:
        json.dump(document, out, indent=2, ensure_ascii=False)
        out.write("\n")


if __name__ == "__main__":
    sys.exit(main())
