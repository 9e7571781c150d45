#!/usr/bin/env python3
"""Runs the READMEs' client configurations through the MCP Inspector.

Every ```json block of the READMEs (the main one and the demo's) must parse and, when it configures a
client, hold no token in the clear: the token comes from a token file or
from a prompted password input. Each configuration that starts kvar-mcp
(the mcpServers blocks, the VS Code block with its prompt answered, the
`claude mcp add` line) is rewritten to this build's binary, the simulated
shard's port and a token file of this run, and run through the Inspector's
command line: the tool list (11 tools with --read-only, 26 without) and a
call of kvar_health. The README's own Inspector command lines run as they
are written, and so does its one-line kvar_health check. The shipped
examples must be copies of README blocks. The README's first screen (before
"## Documentation") offers the three quickest paths (the bundle, a `claude
mcp add` line, a JSON block) and the simulated shard; every table is a
table; every relative link and #anchor of the README and docs/ resolves.
Finally, the official MCP client shows what the README says about the
child's environment: a token exported in the client's own does not reach
kvar-mcp through a client that passes a fixed list of variables, and where a
client passes its whole environment on, the token file named in env wins
over it.

Usage: check_readme.py --readme README.md [--readme ...] --examples DIR --inspector BIN
                       --mcp KVAR_MCP --devshard KVAR_DEVSHARD
Exit status 0 when every check passed.
"""

import argparse
import json
import os
import re
import secrets
import shlex
import subprocess
import sys
import tempfile
import time

failures = []


def fail(what):
    failures.append(what)
    print(f"FAIL: {what}", file=sys.stderr)


def blocks(readme):
    """(language, text, line) of every fenced block."""
    found = []
    lines = readme.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^(\s*)```(\w*)\s*$", lines[i])
        if m:
            indent, lang, start = m.group(1), m.group(2), i + 1
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                line = lines[i]
                body.append(line[len(indent):] if line.startswith(indent) else line)
                i += 1
            found.append((lang, "\n".join(body), start))
        i += 1
    return found


def heading_anchor(line):
    """The GitHub anchor of a Markdown heading line."""
    text = line.lstrip("#").strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def outside_fences(text):
    """(number, line) of every line that is not inside a fenced block."""
    fence = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fence = not fence
            continue
        if not fence:
            yield number, line


def check_markdown(paths):
    """Tables are tables, and relative links and anchors resolve."""
    anchors = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            anchors[os.path.abspath(path)] = {heading_anchor(l) for _, l in outside_fences(f.read())
                                              if l.startswith("#")}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        lines = list(outside_fences(text))
        for k, (number, line) in enumerate(lines):
            starts_table = line.startswith("|") and (k == 0 or not lines[k - 1][1].startswith("|"))
            if starts_table:
                after_blank = k == 0 or lines[k - 1][1].strip() == ""
                ruled = k + 1 < len(lines) and re.match(r"^\|[-:| ]+\|$", lines[k + 1][1])
                if not (after_blank and ruled):
                    fail(f"{path}:{number}: a table row outside a table: {line[:60]}")
            for link in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"^[a-z]+:", link):
                    continue
                target, _, anchor = link.partition("#")
                full = os.path.abspath(os.path.join(os.path.dirname(path), target)) if target else \
                    os.path.abspath(path)
                if not os.path.exists(full):
                    fail(f"{path}:{number}: the link {link} names nothing")
                elif anchor and full in anchors and anchor not in anchors[full]:
                    fail(f"{path}:{number}: the link {link} names no heading")
                elif anchor and full.endswith(".md") and full not in anchors:
                    with open(full, encoding="utf-8") as f:
                        if anchor not in {heading_anchor(l) for _, l in outside_fences(f.read())
                                          if l.startswith("#")}:
                            fail(f"{path}:{number}: the link {link} names no heading")


def check_first_screen(readme):
    """The first screen: the bundle, a claude mcp add line, a JSON block and
    the simulated shard, before the reference begins."""
    first = readme.split("\n## Documentation", 1)[0]
    for what, present in (
            ("the bundle (.mcpb)", ".mcpb" in first),
            ("a `claude mcp add` line", "\nclaude mcp add " in first),
            ("a JSON block", "```json" in first),
            ("a kvar_health check", "kvar_health" in first),
            ("the simulated shard", "kvar-devshard" in first)):
        if not present:
            fail(f"README: the first screen lacks {what}")
    print(f"ok: the first screen ({first.count(chr(10))} lines) has the bundle, claude mcp add, "
          "a JSON block, a kvar_health check and kvar-devshard")


def run_check_line(line, ctx):
    """The README's one-line kvar_health check, with this run's binary, token
    file and shard."""
    command = line.replace("$HOME/.config/kvar-mcp/token", ctx.token_file)
    command = re.sub(r"(/usr/local/bin|/usr/bin)/kvar-mcp", ctx.mcp, command)
    command = re.sub(r"http://127\.0\.0\.1:\d+", f"http://127.0.0.1:{ctx.port}", command)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TORVASHEN_")}
    done = subprocess.run(["bash", "-c", command], capture_output=True, text=True, timeout=60,
                          env=env)
    try:
        reply = json.loads(done.stdout)
    except ValueError:
        fail(f"the kvar_health check line printed no JSON: {done.stdout[:200]} {done.stderr[:200]}")
        return
    result = reply.get("result", {})
    if done.returncode != 0 or result.get("isError") is not False or \
            not result.get("structuredContent", {}).get("ok"):
        fail(f"the kvar_health check line failed: {done.stdout[:300]}")
    elif '"isError":false' not in done.stdout:
        fail("the kvar_health check line's reply does not show \"isError\":false as the README says")
    elif ctx.token in done.stdout + done.stderr:
        fail("the kvar_health check line shows the token")
    else:
        print("ok: the README's kvar_health check line")
        ctx.ran.append("kvar_health check line")


def servers_of(config):
    return config.get("mcpServers") or config.get("servers") or {}


def check_no_clear_token(config, where):
    inputs = {i.get("id"): i for i in config.get("inputs", [])}
    for name, server in servers_of(config).items():
        for key, value in server.get("env", {}).items():
            if key == "TORVASHEN_SERVER_TOKEN_FILE":
                continue
            if "TOKEN" not in key and "SECRET" not in key:
                continue
            m = re.fullmatch(r"\$\{input:([\w.-]+)\}", value)
            if not m:
                fail(f"{where}: server {name} holds {key} in the clear")
            elif not inputs.get(m.group(1), {}).get("password"):
                fail(f"{where}: {key} of {name} comes from an input that is not a password prompt")
        for arg in server.get("args", []):
            if "TOKEN" in arg:
                fail(f"{where}: server {name} passes a token on its command line")


class Shard:
    def __init__(self, binary, token, work):
        env = dict(os.environ, TORVASHEN_SERVER_TOKEN=token)
        self.out = open(os.path.join(work, "shard.out"), "w+")
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--quiet"], env=env,
                                     stdout=self.out, stderr=subprocess.DEVNULL)
        self.port = None
        for _ in range(200):
            self.out.seek(0)
            m = re.search(r"^listening on 127\.0\.0\.1:(\d+)$", self.out.read(), re.M)
            if m:
                self.port = int(m.group(1))
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("kvar-devshard did not start")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def inspector_json(argv, env=None):
    """Runs one Inspector command; its JSON answer (after any banner), or None."""
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=120, env=env)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    text = done.stdout
    start = text.find("{")
    if done.returncode != 0 or start < 0:
        return None, f"status {done.returncode}: {done.stdout[-500:]} {done.stderr[-500:]}"
    try:
        return json.loads(text[start:]), done.stdout + done.stderr
    except ValueError as e:
        return None, f"not JSON ({e}): {text[-500:]}"


def rewrite_server(server, ctx):
    """The entry pointed at this run's binary, shard and token file."""
    out = dict(server)
    out["command"] = ctx.mcp
    args = list(server.get("args", []))
    for k, arg in enumerate(args):
        if arg == "--admin-url" and k + 1 < len(args):
            args[k + 1] = f"http://127.0.0.1:{ctx.port}"
    out["args"] = args
    env = {}
    for key, value in server.get("env", {}).items():
        if key == "TORVASHEN_SERVER_TOKEN_FILE":
            value = ctx.token_file
        elif value.startswith("${input:"):
            value = ctx.token  # what the operator types at the prompt
        env[key] = value
    out["env"] = env
    out.pop("type", None)
    return out


def run_server(name, server, where, ctx, command=None):
    """tools/list and kvar_health through the Inspector for one entry."""
    config_path = os.path.join(ctx.work, f"config-{len(ctx.ran)}.json")
    with open(config_path, "w") as f:
        json.dump({"mcpServers": {name: server}}, f)
    base = command or [ctx.inspector, "--cli", "--config", config_path, "--server", name]
    expected = 11 if "--read-only" in server.get("args", []) else 26
    listed, log = inspector_json(base + ["--method", "tools/list"])
    if listed is None:
        fail(f"{where}: tools/list failed: {log}")
        return
    count = len(listed.get("tools", []))
    if count != expected:
        fail(f"{where}: {count} tools listed, expected {expected}")
    called, log = inspector_json(base + ["--method", "tools/call", "--tool-name", "kvar_health"])
    if called is None:
        fail(f"{where}: kvar_health failed: {log}")
        return
    if called.get("isError") or not called.get("structuredContent", {}).get("ok"):
        fail(f"{where}: kvar_health did not succeed: {json.dumps(called)[:300]}")
    if ctx.token in log:
        fail(f"{where}: the token reached the Inspector's output")
    ctx.ran.append(where)
    print(f"ok: {where}: {count} tools, kvar_health answered")


class Context:
    pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readme", action="append", required=True)
    for name in ("examples", "inspector", "mcp", "devshard"):
        ap.add_argument("--" + name, required=True)
    opts = ap.parse_args()

    check_markdown(opts.readme)
    with open(opts.readme[0], encoding="utf-8") as f:
        check_first_screen(f.read())
    found = []
    for path in opts.readme:
        with open(path, encoding="utf-8") as f:
            name = os.path.relpath(path, os.path.dirname(os.path.abspath(opts.readme[0])))
            found += [(lang, text, f"{name}:{line}") for lang, text, line in blocks(f.read())]

    ctx = Context()
    ctx.mcp, ctx.inspector, ctx.ran = opts.mcp, opts.inspector, []
    ctx.token = secrets.token_hex(20)
    with tempfile.TemporaryDirectory(prefix="kvar-config-test.") as work:
        ctx.work = work
        ctx.token_file = os.path.join(work, "token")
        with open(os.open(ctx.token_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(ctx.token + "\n")
        shard = Shard(opts.devshard, ctx.token, work)
        ctx.port = shard.port
        try:
            run_all(found, opts, ctx)
        finally:
            shard.stop()

    if failures:
        print(f"config test: {len(failures)} failure(s)", file=sys.stderr)
        return 1
    print(f"config test: passed ({len(ctx.ran)} configurations run)")
    return 0


def run_all(found, opts, ctx):
    configs = []
    for lang, text, line in found:
        if lang != "json":
            continue
        where = line
        try:
            config = json.loads(text)
        except ValueError as e:
            fail(f"{where}: the JSON block does not parse: {e}")
            continue
        if not servers_of(config):
            fail(f"{where}: a JSON block that configures no server")
            continue
        check_no_clear_token(config, where)
        configs.append((where, config))
    if len(configs) < 4:
        fail(f"only {len(configs)} client configurations found in the README")

    desktop = None
    for where, config in configs:
        vscode = "servers" in config
        if vscode and not config.get("inputs"):
            fail(f"{where}: a servers block without a prompted input")
        for name, server in servers_of(config).items():
            command = os.path.basename(server.get("command", "").replace("\\", "/"))
            if command == "kvar-mcp":
                rewritten = rewrite_server(server, ctx)
                run_server(name, rewritten, f"{where} ({name})", ctx)
                if not vscode and desktop is None:
                    desktop = (name, rewritten)
            else:
                # kvar-mcp.exe and the tunnel wrapper (which needs ssh) are
                # parsed and checked for tokens only.
                print(f"parsed: {where} ({name}, {command})")

    shell = "\n".join(text for lang, text, _ in found if lang in ("sh", "bash"))
    add_lines = [l for l in shell.split("\n") if l.startswith("claude mcp add ")]
    if not add_lines:
        fail("no `claude mcp add` line in the README")
    for line in add_lines:
        words = shlex.split(line)
        if "--" not in words:
            fail(f"`{line}`: the command does not follow --")
            continue
        own, command = words[3:words.index("--")], words[words.index("--") + 1:]
        name = [w for k, w in enumerate(own) if not w.startswith("-") and
                (k == 0 or own[k - 1] not in ("-e", "--env", "-s", "--scope"))]
        env = dict(own[k + 1].split("=", 1) for k, w in enumerate(own) if w in ("-e", "--env"))
        if "TORVASHEN_SERVER_TOKEN" in env:
            fail("`claude mcp add` puts the token itself on the command line")
        server = {"command": command[0], "args": command[1:], "env": env}
        if len(name) != 1:
            fail(f"`{line}`: no single server name")
            continue
        run_server(name[0], rewrite_server(server, ctx), "claude mcp add", ctx)

    check_lines = [l for l in shell.split("\n")
                   if l.startswith("echo '{\"jsonrpc\"") and "kvar_health" in l and "kvar-mcp" in l]
    if not check_lines:
        fail("no one-line kvar_health check in the README")
    for line in check_lines:
        run_check_line(line, ctx)

    inspector_lines = [l for l in shell.split("\n") if l.startswith("npx @modelcontextprotocol/inspector")]
    if not inspector_lines:
        fail("no Inspector command line in the README")
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "package.json")) as f:
        pinned = json.load(f)["dependencies"]["@modelcontextprotocol/inspector"]
    if not pinned.startswith("2."):
        fail(f"the pinned Inspector {pinned} is not the current major version 2")
    for line in inspector_lines:
        words = shlex.split(line.split("#")[0])
        if words[1] != f"@modelcontextprotocol/inspector@{pinned}":
            fail(f"`{line}`: not the pinned Inspector {pinned}")
        if desktop is None:
            fail("no mcpServers block to give the Inspector")
            break
        name, server = desktop
        config_path = os.path.join(ctx.work, "kvar-mcp.json")
        with open(config_path, "w") as f:
            json.dump({"mcpServers": {name: server}}, f)
        argv = [ctx.inspector] + [config_path if w == "kvar-mcp.json" else w for w in words[2:]]
        answer, log = inspector_json(argv)
        if answer is None:
            fail(f"`{line}`: {log}")
        elif "--tool-name" in words and (answer.get("isError") or "structuredContent" not in answer):
            fail(f"`{line}`: the call failed: {json.dumps(answer)[:300]}")
        elif "tools/list" in words and len(answer.get("tools", [])) != 11:
            fail(f"`{line}`: {len(answer.get('tools', []))} tools")
        else:
            print(f"ok: `{line}`")

    # The examples that ship are README blocks, so they are tested too.
    readme_configs = [c for _, c in configs]
    names = sorted(n for n in os.listdir(opts.examples) if n.endswith(".json"))
    if not names:
        fail(f"no example configurations in {opts.examples}")
    for n in names:
        with open(os.path.join(opts.examples, n), encoding="utf-8") as f:
            try:
                example = json.load(f)
            except ValueError as e:
                fail(f"examples/{n} does not parse: {e}")
                continue
        if example not in readme_configs:
            fail(f"examples/{n} is not one of the README's blocks")
        else:
            print(f"ok: examples/{n} is a README block")

    # What the child's environment holds: the official client passes only its
    # fixed list of variables and the entry's env; a client that passes its
    # whole environment (client_env.mjs does so on purpose) still gets the
    # token file's token when the entry names the file.
    env = dict(os.environ, TORVASHEN_SERVER_TOKEN=ctx.token)
    here = os.path.dirname(os.path.abspath(__file__))
    done = subprocess.run(["node", os.path.join(here, "client_env.mjs"), ctx.mcp,
                           f"http://127.0.0.1:{ctx.port}", ctx.token_file],
                          capture_output=True, text=True, timeout=120, env=env, cwd=here)
    sys.stdout.write(done.stdout)
    if done.returncode != 0:
        fail(f"the official client's environment: {done.stderr[-500:]}")


if __name__ == "__main__":
    sys.exit(main())
