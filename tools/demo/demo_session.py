#!/usr/bin/env python3
"""A short, readable MCP session with kvar-mcp, for the demo.

Starts kvar-mcp as an MCP client would (a child process speaking JSON-RPC,
one message per line on stdin/stdout), walks through a small operator
session against the shard at --admin-url and prints what happened. The
admin token comes from TORVASHEN_SERVER_TOKEN in the environment and is
never printed. Exits 0 when every step did what it should, 1 otherwise.
Standard library only; colours only when stdout is a terminal.
"""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import textwrap
import time

# How long one reply may take; a server start waits inside the shard.
REPLY_TIMEOUT_S = 30.0
KICK_REASON = "demo: flooding the chat"


class DemoError(Exception):
    """A step did not go as it should; the message says which."""


class Style:
    """Terminal styling, reduced to plain text when stdout is not a terminal."""

    def __init__(self, enabled):
        self.enabled = enabled

    def _wrap(self, code, text):
        return f"\033[{code}m{text}\033[0m" if self.enabled else text

    def bold(self, text):
        return self._wrap("1", text)

    def dim(self, text):
        return self._wrap("2", text)

    def green(self, text):
        return self._wrap("32", text)

    def yellow(self, text):
        return self._wrap("33", text)

    def red(self, text):
        return self._wrap("31", text)

    def cyan(self, text):
        return self._wrap("36", text)


def colours_wanted():
    return (
        sys.stdout.isatty()
        and "NO_COLOR" not in os.environ
        and os.environ.get("TERM", "") != "dumb"
    )


class McpSession:
    """One kvar-mcp child process and the JSON-RPC requests sent to it."""

    def __init__(self, command):
        self.command = command
        self.next_id = 1
        self.tool_calls = 0
        self.buffer = b""
        self.proc = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0
        )

    def request(self, method, params=None):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.next_id += 1
        self._send(message)
        reply = self._read_line()
        if reply.get("id") != message["id"]:
            raise DemoError(f"reply to {method} carries id {reply.get('id')!r}")
        if "error" in reply:
            raise DemoError(f"{method} failed: {reply['error'].get('message')}")
        return reply["result"]

    def notify(self, method):
        self._send({"jsonrpc": "2.0", "method": method})

    def call(self, name, arguments=None):
        """Runs one tool; returns (value, None) on success or (None, text)."""
        self.tool_calls += 1
        result = self.request(
            "tools/call", {"name": name, "arguments": arguments or {}}
        )
        text = result["content"][0]["text"]
        if result.get("isError"):
            return None, text
        value = result.get("structuredContent")
        return (json.loads(text) if value is None else value), None

    def call_ok(self, name, arguments=None):
        value, failure = self.call(name, arguments)
        if failure is not None:
            raise DemoError(f"{name} failed: {failure}")
        return value

    def close(self):
        """Closes stdin (the end of the session) and waits for the exit."""
        if self.proc.stdin:
            self.proc.stdin.close()
        try:
            status = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise DemoError("kvar-mcp did not exit at the end of its input")
        if status != 0:
            raise DemoError(f"kvar-mcp exited with status {status}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def _send(self, message):
        line = json.dumps(message, separators=(",", ":")) + "\n"
        try:
            self.proc.stdin.write(line.encode("utf-8"))
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise DemoError("kvar-mcp closed its input")

    def _read_line(self):
        deadline = time.monotonic() + REPLY_TIMEOUT_S
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DemoError(f"no reply from kvar-mcp within {REPLY_TIMEOUT_S:.0f} s")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                raise DemoError("kvar-mcp ended before replying")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line.decode("utf-8"))


class Report:
    """Prints the session: headings, indented lines, tables."""

    def __init__(self, style):
        self.s = style
        self.width = min(shutil.get_terminal_size((88, 24)).columns, 100)
        self.step = 0

    def title(self, text):
        print(self.s.bold(text))
        print(self.s.bold("=" * len(text)))

    def heading(self, text, tool=None):
        self.step += 1
        line = f"{self.step}. {text}"
        print()
        print(self.s.bold(line) + (self.s.dim(f"  ({tool})") if tool else ""))
        print(self.s.dim("-" * (len(line) + (len(tool) + 4 if tool else 0))))

    def sent(self, name, arguments=None):
        args = json.dumps(arguments, ensure_ascii=False) if arguments else ""
        print(self.s.dim(f"  -> {name} {args}".rstrip()))

    def line(self, text="", indent=2):
        print(" " * indent + text if text else "")

    def wrapped(self, text, indent=4):
        for row in textwrap.wrap(text, self.width - indent):
            print(" " * indent + row)

    def table(self, header, rows, right=()):
        """Prints rows under a header; columns in `right` align right."""
        widths = [len(h) for h in header]
        for row in rows:
            widths = [max(w, len(c)) for w, c in zip(widths, row)]

        def fmt(cells):
            parts = []
            for i, cell in enumerate(cells):
                parts.append(cell.rjust(widths[i]) if i in right else cell.ljust(widths[i]))
            return "  " + "  ".join(parts).rstrip()

        print(self.s.bold(fmt(header)))
        for row in rows:
            print(fmt(row))


def money(amount):
    return f"{amount:,}" if isinstance(amount, int) else str(amount)


def duration(seconds):
    if not isinstance(seconds, int):
        return "?"
    hours, rest = divmod(seconds, 3600)
    return f"{hours} h {rest // 60:02d} min" if hours else f"{rest // 60} min {rest % 60} s"


def verdict_text(style, status):
    paint = {"ok": style.green, "attention": style.yellow, "critical": style.red}
    return style.bold(paint.get(status, style.bold)(str(status).upper()))


def seat_text(player):
    vehicle = player.get("vehicle")
    if vehicle is None:
        return "on foot"
    seat = player.get("seat")
    return f"#{vehicle} " + ("driver" if seat == 0 else f"seat {seat}")


def pick_player_to_kick(players):
    """The last non-admin player, preferring one on foot."""
    candidates = [p for p in players if not p.get("admin")]
    on_foot = [p for p in candidates if p.get("vehicle") is None]
    chosen = (on_foot or candidates)[-1:]
    if not chosen:
        raise DemoError("the shard has no non-admin player to kick")
    return chosen[0]


def show_handshake(rep, mcp):
    rep.heading("Handshake", "initialize")
    rep.sent("initialize", {"protocolVersion": "2024-11-05"})
    result = mcp.request(
        "initialize",
        {
            "protocolVersion": "2024-11-05",
            "capabilities": {},
            "clientInfo": {"name": "kvar-mcp-demo", "version": "1"},
        },
    )
    mcp.notify("notifications/initialized")
    info = result.get("serverInfo", {})
    rep.line(
        f"{rep.s.bold(info.get('name', '?'))} {info.get('version', '?')} speaks MCP "
        f"{result.get('protocolVersion')} and offers tools."
    )
    rep.line("Its instructions to the assistant:")
    rep.wrapped(result.get("instructions", ""), indent=4)


def show_tools(rep, mcp, read_only_command):
    rep.heading("Tools on offer", "tools/list")
    rep.sent("tools/list")
    tools = [t["name"] for t in mcp.request("tools/list")["tools"]]
    # A read-only kvar-mcp lists only the tools that never change the shard.
    ro = McpSession(read_only_command)
    try:
        read_names = {t["name"] for t in ro.request("tools/list")["tools"]}
        ro.close()
    finally:
        ro.kill()
    reads = [n for n in tools if n in read_names]
    changes = [n for n in tools if n not in read_names]
    rep.line(f"{len(tools)} tools. Started with --read-only, kvar-mcp lists only the {len(reads)} that read:")
    rep.wrapped("  ".join(reads), indent=4)
    rep.line(f"and hides the {len(changes)} that change the shard:")
    rep.wrapped("  ".join(changes), indent=4)
    if len(tools) != 26:
        raise DemoError(f"expected 26 tools, got {len(tools)}")


def show_guard(rep, mcp):
    rep.heading("Network guard", "kvar_net_guard")
    rep.sent("kvar_net_guard")
    guard = mcp.call_ok("kvar_net_guard")
    health = guard.get("health", {})
    server = health.get("server", {})
    policy = guard.get("join_policy", {})
    rep.line(f"Verdict: {verdict_text(rep.s, guard.get('status'))}")
    findings = guard.get("findings", [])
    if not findings:
        rep.line("No findings: health, tick, capacity, anti-cheat and join policy look fine.", 4)
    for f in findings:
        sev = f.get("severity", "?")
        paint = {"critical": rep.s.red, "warning": rep.s.yellow}.get(sev, rep.s.cyan)
        rep.line(f"{paint(sev.ljust(8))} {f.get('check', '?'):<12} {f.get('message', '')}", 4)
    rep.line(
        f"Shard {rep.s.bold(str(server.get('name', '?')))} {server.get('version', '')}, "
        f"{server.get('state', '?')} for {duration(server.get('uptime_s'))}, tick {health.get('tick')}"
    )
    rep.line(
        f"{health.get('players')} of {health.get('max_players')} players, "
        f"{health.get('vehicles')} vehicles, {health.get('npcs')} NPCs; "
        f"guard rail {guard.get('guard', {}).get('max_players')} players"
    )
    mode = "allowlist only" if policy.get("allowlist_only") else "open to everyone"
    rep.line(
        f"Joining is {mode}; {policy.get('allowed_count')} names allowed, "
        f"{policy.get('blocked_count')} blocked ({', '.join(policy.get('blocked', []))})"
    )


def show_players(rep, mcp):
    rep.heading("Players online", "kvar_players")
    rep.sent("kvar_players")
    players = mcp.call_ok("kvar_players").get("players", [])
    rows = [
        [
            str(p.get("id")),
            str(p.get("name")) + (" *" if p.get("admin") else ""),
            str(p.get("level")),
            str(p.get("health")),
            str(p.get("armor")),
            money(p.get("balance")),
            seat_text(p),
            f"{p.get('ping_ms')} ms",
        ]
        for p in players
    ]
    rep.table(
        ["ID", "NAME", "LEVEL", "HEALTH", "ARMOR", "BALANCE", "VEHICLE", "PING"],
        rows,
        right={0, 2, 3, 4, 5, 7},
    )
    if any(p.get("admin") for p in players):
        rep.line(rep.s.dim("* admin"))
    return players


def show_kick(rep, mcp, players):
    victim = pick_player_to_kick(players)
    args = {"id": victim["id"], "reason": KICK_REASON}
    rep.heading(f"Kick {victim['name']}", "kvar_kick")
    rep.sent("kvar_kick", args)
    answer = mcp.call_ok("kvar_kick", args)
    kicked = answer.get("kicked", {})
    rep.line(
        f"The shard disconnected {rep.s.bold(str(kicked.get('name')))} (id {kicked.get('id')}); "
        f"{answer.get('players')} players remain online."
    )
    rep.sent("kvar_players")
    now = mcp.call_ok("kvar_players").get("players", [])
    if any(p.get("id") == victim["id"] for p in now):
        raise DemoError(f"{victim['name']} is still listed after the kick")
    rep.line(f"kvar_players confirms it: {len(now)} players, {victim['name']} is gone.")
    rep.sent("kvar_kick", {"id": victim["id"]})
    _, failure = mcp.call("kvar_kick", {"id": victim["id"]})
    if failure is None:
        raise DemoError("a second kick of the same player succeeded")
    rep.line(f"Kicking again is refused by the shard: {rep.s.yellow(failure)}")
    return victim


def show_audit(rep, mcp, victim):
    rep.heading("Audit log", "kvar_audit_tail")
    rep.sent("kvar_audit_tail", {"lines": 4})
    entries = mcp.call_ok("kvar_audit_tail", {"lines": 4}).get("entries", [])
    rows = []
    found = False
    for e in entries:
        mark = ""
        if e.get("action") == "kick" and e.get("reason") == KICK_REASON:
            mark, found = "<- our kick", True
        when = str(e.get("time", ""))
        rows.append(
            [
                when[11:19] if len(when) >= 19 else when,
                str(e.get("action", "")),
                str(e.get("target", "")),
                f"\"{e['reason']}\"" if e.get("reason") else "-",
                mark,
            ]
        )
    rep.table(["TIME (UTC)", "ACTION", "TARGET", "REASON", ""], rows)
    if not found:
        raise DemoError(f"the audit tail does not show the kick of {victim['name']}")


def show_maintenance(rep, mcp):
    rep.heading("Maintenance window", "kvar_maintenance")
    rep.sent("kvar_maintenance", {"enabled": True})
    on = mcp.call_ok("kvar_maintenance", {"enabled": True})
    policy = on.get("join_policy", {})
    if policy.get("allowlist_only") is not True:
        raise DemoError("the join policy did not switch to allowlist only")
    rep.line(
        f"{rep.s.yellow('ON')}:  only allowlisted names may join now "
        f"({', '.join(policy.get('allowed', []))}); players already in the game stay."
    )
    rep.sent("kvar_server_status")
    status = mcp.call_ok("kvar_server_status")
    rep.line(
        f"kvar_server_status: state {status.get('state')}, allowlist_only "
        f"{str(status.get('allowlist_only')).lower()}, {status.get('players')} players online"
    )
    rep.sent("kvar_maintenance", {"enabled": False})
    off = mcp.call_ok("kvar_maintenance", {"enabled": False})
    if off.get("join_policy", {}).get("allowlist_only") is not False:
        raise DemoError("the join policy did not switch back to open joining")
    rep.line(f"{rep.s.green('OFF')}: joining is open to everyone again.")


def show_shard_log(rep, path):
    """The admin requests that the tool calls became, from the shard's log."""
    if not path:
        return
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [l.split(": ", 1)[1].rstrip() for l in f if l.startswith("kvar-devshard: ")]
    except OSError:
        return
    requests = [l for l in lines if l.startswith(("GET ", "POST "))]
    if not requests:
        return
    rep.heading("What the shard saw")
    rep.line(f"The tool calls above became {len(requests)} admin API requests:")
    for l in requests:
        rep.line(rep.s.dim(l), 4)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mcp", required=True, help="the kvar-mcp binary")
    parser.add_argument("--admin-url", required=True, help="the shard's admin origin")
    parser.add_argument("--shard-log", help="the shard's request log, shown at the end")
    opts = parser.parse_args()
    if not os.environ.get("TORVASHEN_SERVER_TOKEN"):
        print("demo: TORVASHEN_SERVER_TOKEN is not set", file=sys.stderr)
        return 1

    rep = Report(Style(colours_wanted()))
    command = [opts.mcp, "--admin-url", opts.admin_url]
    rep.title("kvar-mcp demo: an MCP session against a simulated KESTOVAR shard")
    rep.line(f"Shard:  kvar-devshard on {opts.admin_url} (random admin token, not shown)", 0)
    rep.line(f"Server: {' '.join(command)}", 0)

    mcp = McpSession(command)
    try:
        show_handshake(rep, mcp)
        show_tools(rep, mcp, command + ["--read-only"])
        show_guard(rep, mcp)
        players = show_players(rep, mcp)
        victim = show_kick(rep, mcp, players)
        show_audit(rep, mcp, victim)
        show_maintenance(rep, mcp)
        mcp.close()
    except (DemoError, OSError, ValueError, KeyError) as error:
        print(file=sys.stderr)
        print(f"demo failed: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(file=sys.stderr)
        print("demo interrupted", file=sys.stderr)
        return 130
    finally:
        mcp.kill()
    show_shard_log(rep, opts.shard_log)
    print()
    print(rep.s.green(rep.s.bold(f"Done: {mcp.tool_calls} tool calls, each answered as expected.")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
