#!/usr/bin/env python3
"""Checks the replies of the tunnel test's MCP session.

Usage: check_session.py REPLIES_FILE

The session (session_input.jsonl) is: initialize (id 1), the initialized
notification, tools/call kvar_health (id 2), tools/call kvar_players (id 3)
and tools/list (id 4), sent to a kvar-mcp started with --read-only through the
tunnel wrapper. Prints one line per problem and exits 1 when there is any.
"""

import json
import sys

READ_TOOLS = {
    "kvar_health", "kvar_players", "kvar_vehicles", "kvar_join_policy", "kvar_net_guard",
    "kvar_tunnel_probe", "kvar_audit_tail", "kvar_server_status", "kvar_player_detail",
    "kvar_resources", "kvar_characters",
}


def tool_value(reply, name, problems):
    """The decoded value of a successful tool result, or None."""
    result = reply.get("result")
    if not isinstance(result, dict):
        problems.append(f"{name}: no result in {reply}")
        return None
    if result.get("isError") is not False:
        problems.append(f"{name}: isError is not false: {result}")
        return None
    content = result.get("content")
    if not (isinstance(content, list) and len(content) == 1 and content[0].get("type") == "text"):
        problems.append(f"{name}: content is not one text element: {content}")
        return None
    value = json.loads(content[0]["text"])
    if isinstance(value, dict) and result.get("structuredContent") != value:
        problems.append(f"{name}: structuredContent differs from the content text")
    return value


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    problems = []
    replies = {}
    for line in lines:
        try:
            reply = json.loads(line)
        except ValueError:
            problems.append(f"stdout line is not JSON: {line!r}")
            continue
        replies[reply.get("id")] = reply
    if sorted(replies, key=str) != [1, 2, 3, 4] or len(lines) != 4:
        problems.append(f"expected the four replies with ids 1 to 4, got {len(lines)} lines: {lines}")

    init = replies.get(1, {}).get("result", {})
    if init.get("protocolVersion") != "2024-11-05":
        problems.append(f"initialize: unexpected result {init}")
    if init.get("serverInfo", {}).get("name") != "kvar-mcp":
        problems.append(f"initialize: serverInfo is not kvar-mcp: {init}")

    health = tool_value(replies.get(2, {}), "kvar_health", problems)
    if health is not None and not (isinstance(health, dict) and "players" in health):
        problems.append(f"kvar_health: no player count in {health}")

    players = tool_value(replies.get(3, {}), "kvar_players", problems)
    if players is not None and not isinstance(players, dict):
        problems.append(f"kvar_players: not an object: {players}")

    # --read-only after "--" must have reached kvar-mcp.
    tools = replies.get(4, {}).get("result", {}).get("tools", [])
    names = {tool.get("name") for tool in tools}
    if names != READ_TOOLS:
        problems.append(f"tools/list: expected the 11 read-only tools, got {sorted(names)}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
