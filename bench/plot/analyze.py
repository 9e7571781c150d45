#!/usr/bin/env python3
"""Checks and summarises a benchmark run.

  analyze.py check DUMPDIR
      compares the first replies the three servers gave (kvar-mcp and the
      floor server byte for byte; the peer by its decoded text content and
      structuredContent) and prints what it found.
  analyze.py report RESULTS PLOTDIR [--readme README]
      reads RESULTS/raw.jsonl and RESULTS/machine.json, prints the table of
      medians and ratios against the targets, writes it to RESULTS/summary.md,
      writes the data files for the gnuplot scripts into PLOTDIR and, with
      --readme, replaces the part of README between the results markers.

Each figure is the median over the rounds of a per-round figure (the median
latency of that round, or its time per request); the spread shown is the
smallest and largest per-round figure.
"""
import json
import math
import os
import statistics
import sys

SERVERS = [("floor", "floor server"), ("kvar", "kvar-mcp"), ("peer", "peer (TS SDK)")]
KINDS = [("ping", "ping"), ("tools_list", "tools/list"), ("kvar_health", "kvar_health call"),
         ("kvar_players", "kvar_players call")]
BEGIN, END = "<!-- results:begin -->", "<!-- results:end -->"


# --- check ------------------------------------------------------------------

def load_reply(directory, server, kind):
    path = os.path.join(directory, f"{server}.{kind}.json")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def check(directory):
    lines = []
    same, differ = [], []
    for kind, label in KINDS:
        a, b = load_reply(directory, "kvar", kind), load_reply(directory, "floor", kind)
        if a is not None and a == b:
            same.append(f"{label} ({len(a):,} bytes)")
        else:
            differ.append(label)
    if same:
        lines.append("kvar-mcp and the floor server gave byte-identical replies for " + ", ".join(same))
    if differ:
        lines.append("WARNING: kvar-mcp and the floor server differ for " + ", ".join(differ))
    agree, disagree = [], []
    for kind in ("kvar_health", "kvar_players"):
        a, p = load_reply(directory, "kvar", kind), load_reply(directory, "peer", kind)
        try:
            ra, rp = json.loads(a)["result"], json.loads(p)["result"]
            ok = (ra["content"][0]["text"] == rp["content"][0]["text"]
                  and ra.get("structuredContent") == rp.get("structuredContent")
                  and rp.get("isError") in (False, None))
        except (TypeError, ValueError, KeyError, IndexError):
            ok = False
        (agree if ok else disagree).append(kind)
    if agree:
        lines.append("the peer gave the same text content and structuredContent as kvar-mcp for "
                     + ", ".join(agree))
    if disagree:
        lines.append("WARNING: the peer's result differs from kvar-mcp's for " + ", ".join(disagree))
    # The realistic answer holds the same players as the canonical one in
    # another form: kvar-mcp's reply must be the same bytes, and the floor
    # server's and the peer's the same values.
    kvar_canonical = load_reply(directory, "kvar", "kvar_players")
    kvar_realistic = load_reply(directory, "kvar-realistic", "kvar_players")
    def result_bytes(reply):
        # The reply from its result on: the ids of the two requests differ.
        return None if reply is None else reply[reply.find(b'"result":'):]
    if kvar_realistic is not None and result_bytes(kvar_realistic) == result_bytes(kvar_canonical):
        lines.append("kvar-mcp's kvar_players result for the realistic answer is byte-identical to "
                     "its result for the canonical one")
    elif kvar_realistic is not None:
        lines.append("WARNING: kvar-mcp's reply to the realistic answer differs from its reply to "
                     "the canonical one")
    for server, label in (("floor", "floor server"), ("peer", "peer")):
        other = load_reply(directory, server + "-realistic", "kvar_players")
        if kvar_realistic is None or other is None:
            continue
        try:
            ra, ro = json.loads(kvar_realistic)["result"], json.loads(other)["result"]
            ok = (json.loads(ra["content"][0]["text"]) == json.loads(ro["content"][0]["text"])
                  and ra.get("structuredContent") == ro.get("structuredContent"))
        except (TypeError, ValueError, KeyError, IndexError):
            ok = False
        lines.append(("the " if ok else "WARNING: the ") + label + "'s reply to the realistic answer "
                     + ("holds the same text value and structuredContent as kvar-mcp's" if ok
                        else "differs in value from kvar-mcp's"))
    print("\n".join(lines))


# --- report -----------------------------------------------------------------

def spread(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt_num(x):
    if x is None:
        return "–"
    a = abs(x)
    if a >= 1000:
        return f"{x:,.0f}"
    if a >= 100:
        return f"{x:.0f}"
    if a >= 10:
        return f"{x:.1f}"
    if a >= 1:
        return f"{x:.2f}"
    return f"{x:.3f}"


def fmt_cell(s):
    if s is None:
        return "–"
    med, lo, hi = s
    return f"**{fmt_num(med)}** <sub>{fmt_num(lo)}–{fmt_num(hi)}</sub>"


def ratio(a, b):
    if a is None or b is None or b[0] == 0:
        return None
    return a[0] / b[0]


def fmt_ratio(r):
    return "–" if r is None else f"{r:.2f}×"


def fit_slope(points):
    """Least-squares slope of y against x."""
    if len(points) < 2:
        return None
    mx = sum(p[0] for p in points) / len(points)
    my = sum(p[1] for p in points) / len(points)
    sxx = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / sxx if sxx else None


def fit_exponent(points):
    """Least-squares slope of log(y) against log(x)."""
    pts = [(math.log(x), math.log(y)) for x, y in points if x > 0 and y is not None and y > 0]
    if len(pts) < 2:
        return None
    mx = sum(p[0] for p in pts) / len(pts)
    my = sum(p[1] for p in pts) / len(pts)
    sxx = sum((p[0] - mx) ** 2 for p in pts)
    sxy = sum((p[0] - mx) * (p[1] - my) for p in pts)
    return sxy / sxx if sxx else None


class Run:
    def __init__(self, raw_path):
        self.records = [json.loads(line) for line in open(raw_path) if line.strip()]

    def values(self, kind, server, field, **match):
        out = []
        for r in self.records:
            if r.get("kind") != kind or r.get("server") != server:
                continue
            if all(r.get(k) == v for k, v in match.items()):
                if r.get(field) is not None:
                    out.append(float(r[field]))
        return out

    def stat(self, kind, server, field, scale=1.0, **match):
        s = spread(self.values(kind, server, field, **match))
        return None if s is None else tuple(v * scale for v in s)


def status(ok):
    return "met" if ok else "**missed**"


def report(results, plotdir, readme):
    run = Run(os.path.join(results, "raw.jsonl"))
    machine = json.load(open(os.path.join(results, "machine.json")))
    check_text = ""
    check_path = os.path.join(results, "check.txt")
    if os.path.exists(check_path):
        check_text = open(check_path).read().strip()
    os.makedirs(plotdir, exist_ok=True)
    out = []

    def counts_of(kind):
        for r in run.records:
            if r.get("kind") == "seq" and r.get("server") == "kvar" and r.get("scenario") == kind:
                return r["n"]
        return 0

    # Main table: latency, pipelined time per request, start-up, memory, CPU.
    rows = []  # (label, unit, pipe floor, http floor, floor, kvar, peer)
    for kind, label in KINDS:
        rows.append((f"{label} ×{counts_of(kind):,}, one at a time", "µs",
                     run.stat("seq", "pipe_floor", "median_us", scenario=kind),
                     run.stat("seq", "http_floor", "median_us", scenario=kind),
                     *(run.stat("seq", s, "median_us", scenario=kind) for s, _ in SERVERS)))
    for kind, label in KINDS:
        rows.append((f"{label}, pipelined", "µs/request",
                     run.stat("pipe", "pipe_floor", "per_req_us", scenario=kind), None,
                     *(run.stat("pipe", s, "per_req_us", scenario=kind) for s, _ in SERVERS)))
    rows.append((f"start-up to the initialize reply ×{machine.get('startups', '')}", "ms", None, None,
                 *(run.stat("startup", s, "median_us", 1e-3) for s, _ in SERVERS)))
    rows.append(("peak RSS (VmHWM) after the sequential scenarios", "MB", None, None,
                 *(run.stat("rss", s, "hwm_kb", 1 / 1024, after="sequential") for s, _ in SERVERS)))
    for kind, label in KINDS:
        rows.append((f"server CPU per {label}", "µs", None, None,
                     *(run.stat("seq", s, "cpu_us_per_req", scenario=kind) for s, _ in SERVERS)))

    out.append("| scenario | unit | pipe floor | HTTP floor | floor server | kvar-mcp | peer (TS SDK) "
               "| kvar-mcp / floor server | kvar-mcp / peer |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for label, unit, pf, hf, fl, kv, pe in rows:
        out.append(f"| {label} | {unit} | {fmt_cell(pf)} | {fmt_cell(hf)} | {fmt_cell(fl)} | "
                   f"{fmt_cell(kv)} | {fmt_cell(pe)} | {fmt_ratio(ratio(kv, fl))} | "
                   f"{fmt_ratio(ratio(kv, pe))} |")
    table_main = "\n".join(out)

    # Scaling run.
    sizes = sorted({int(r["size"]) for r in run.records
                    if r.get("kind") == "scale" and r.get("server") != "kvar-callgrind"})
    scale = {}
    for s in ("kvar", "floor", "peer", "http_floor", "kvar-realistic", "floor-realistic",
              "peer-realistic"):
        for size in sizes:
            t = run.stat("scale", s, "median_us", 1e-3, size=size)
            hwm = run.stat("scale", s, "hwm_kb", 1 / 1024, size=size)
            hwm0 = run.stat("scale", s, "hwm0_kb", 1 / 1024, size=size)
            scale[(s, size)] = (t, hwm, hwm0)

    def growth(s):
        """Time exponents (all sizes, 1 MB and up), memory exponent (1 MB and up,
        of the peak above the start-up footprint) and the memory slope: bytes
        of peak RSS per answer byte, least squares over all sizes."""
        big = [x for x in sizes if x >= 1_000_000] or sizes
        t_all = fit_exponent([(x, scale[(s, x)][0] and scale[(s, x)][0][0]) for x in sizes])
        t_big = fit_exponent([(x, scale[(s, x)][0] and scale[(s, x)][0][0]) for x in big])
        mem, lin = [], []
        for x in sizes:
            _, hwm, hwm0 = scale[(s, x)]
            if hwm is None or hwm0 is None:
                continue
            above = hwm[0] - hwm0[0]
            lin.append((x, hwm[0] * 1048576))
            if x in big:
                mem.append((x, above))
        return t_all, t_big, fit_exponent(mem), fit_slope(lin)

    def scale_table(suffix, with_http):
        """The scaling table of the servers named NAME + suffix."""
        k, f, p = "kvar" + suffix, "floor" + suffix, "peer" + suffix
        h = "http_floor" if with_http else None
        lines = ["| answer size | kvar-mcp time, ms | kvar-mcp peak RSS, MB | floor server time, ms | "
                 "floor server peak RSS, MB | peer time, ms | peer peak RSS, MB | kvar-mcp / floor server "
                 "time |",
                 "|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for x in sizes:
            lines.append(f"| {human_size(x)} | {fmt_cell(scale[(k, x)][0])} | {fmt_cell(scale[(k, x)][1])} "
                         f"| {fmt_cell(scale[(f, x)][0])} | {fmt_cell(scale[(f, x)][1])} | "
                         f"{fmt_cell(scale[(p, x)][0])} | {fmt_cell(scale[(p, x)][1])} | "
                         f"{fmt_ratio(ratio(scale[(k, x)][0], scale[(f, x)][0]))} |")
        for s in (k, f, p) + ((h,) if h else ()):
            exponents[s] = growth(s)

        def e(v):
            return "–" if v is None else f"{v:.2f}"
        lines.append(f"| time exponent, all sizes / 1 MB–100 MB | {e(exponents[k][0])} / "
                     f"{e(exponents[k][1])} | | {e(exponents[f][0])} / {e(exponents[f][1])} "
                     f"| | {e(exponents[p][0])} / {e(exponents[p][1])} | | |")
        lines.append(f"| memory exponent 1 MB–100 MB / peak bytes per answer byte | | "
                     f"{e(exponents[k][2])} / {e(exponents[k][3])} | | "
                     f"{e(exponents[f][2])} / {e(exponents[f][3])} | | "
                     f"{e(exponents[p][2])} / {e(exponents[p][3])} | |")
        return "\n".join(lines)

    table_scale = ""
    table_scale_realistic = ""
    exponents = {}
    if sizes and any(scale[("kvar-realistic", x)][0] for x in sizes):
        table_scale_realistic = scale_table("-realistic", False)
    if sizes:
        lines = ["| answer size | kvar-mcp time, ms | kvar-mcp peak RSS, MB | floor server time, ms | "
                 "floor server peak RSS, MB | peer time, ms | peer peak RSS, MB | HTTP floor time, ms |",
                 "|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for x in sizes:
            def c(s, i):
                v = scale[(s, x)][i]
                return fmt_cell(v)
            lines.append(f"| {human_size(x)} | {c('kvar', 0)} | {c('kvar', 1)} | {c('floor', 0)} | "
                         f"{c('floor', 1)} | {c('peer', 0)} | {c('peer', 1)} | {c('http_floor', 0)} |")
        for s in ("kvar", "floor", "peer", "http_floor"):
            exponents[s] = growth(s)

        def e(v):
            return "–" if v is None else f"{v:.2f}"
        lines.append(f"| time exponent, all sizes / 1 MB–100 MB | {e(exponents['kvar'][0])} / "
                     f"{e(exponents['kvar'][1])} | | {e(exponents['floor'][0])} / {e(exponents['floor'][1])} "
                     f"| | {e(exponents['peer'][0])} / {e(exponents['peer'][1])} | | "
                     f"{e(exponents['http_floor'][0])} / {e(exponents['http_floor'][1])} |")
        lines.append(f"| memory exponent 1 MB–100 MB / peak bytes per answer byte | | "
                     f"{e(exponents['kvar'][2])} / {e(exponents['kvar'][3])} | | "
                     f"{e(exponents['floor'][2])} / {e(exponents['floor'][3])} | | "
                     f"{e(exponents['peer'][2])} / {e(exponents['peer'][3])} | |")
        table_scale = "\n".join(lines)

    # Targets.
    seq = lambda s, k: run.stat("seq", s, "median_us", scenario=k)
    cpu = lambda s, k: run.stat("seq", s, "cpu_us_per_req", scenario=k)
    targets = []

    def target(text, value, limit, shown):
        ok = value is not None and value <= limit
        targets.append((text, shown, status(ok) if value is not None else "not measured"))

    r = ratio(seq("kvar", "kvar_health"), seq("floor", "kvar_health"))
    target("kvar_health call latency ≤ 1.3× the floor server's", r, 1.3, fmt_ratio(r))
    r = ratio(cpu("kvar", "kvar_health"), cpu("peer", "kvar_health"))
    target("server CPU per kvar_health call ≤ 1/4 of the peer's", r, 0.25, fmt_ratio(r))
    r = ratio(seq("kvar", "kvar_players"), seq("floor", "kvar_players"))
    target("kvar_players call latency ≤ 2× the floor server's", r, 2.0, fmt_ratio(r))
    r = ratio(seq("kvar", "kvar_players"), seq("peer", "kvar_players"))
    target("kvar_players call latency ≤ 1/3 of the peer's", r, 1 / 3, fmt_ratio(r))
    r = ratio(run.stat("startup", "kvar", "median_us"), run.stat("startup", "floor", "median_us"))
    target("start-up to the initialize reply ≤ 2× the floor server's", r, 2.0, fmt_ratio(r))
    rss = run.stat("rss", "kvar", "hwm_kb", 1 / 1024, after="sequential")
    target("peak RSS ≤ 40 MB after the sequential scenarios", rss and rss[0], 40.0,
           "–" if rss is None else f"{rss[0]:.1f} MB")
    r = ratio(run.stat("pipe", "kvar", "per_req_us", scenario="ping"),
              run.stat("pipe", "floor", "per_req_us", scenario="ping"))
    target("pipelined ping ≤ 3× the floor server's time per request", r, 3.0, fmt_ratio(r))
    if sizes:
        _, t_big, m_big, slope = exponents["kvar"]
        target("time grows linearly up to 100 MB (exponent ≤ 1.1, fitted 1 MB–100 MB)", t_big, 1.1,
               "–" if t_big is None else f"{t_big:.2f}")
        target("peak memory grows linearly up to 100 MB (exponent ≤ 1.1, fitted 1 MB–100 MB)", m_big,
               1.1, "–" if m_big is None else f"{m_big:.2f}")
        target("peak memory ≤ 4× the answer size + a constant (least-squares slope of peak RSS "
               "against answer size)", slope, 4.0, "–" if slope is None else f"{slope:.2f}× the answer")
    # The realistic answer (second round of optimisation).
    rk, rf = "kvar-realistic", "floor-realistic"
    if run.stat("seq", rk, "median_us", scenario="kvar_players"):
        r = ratio(seq(rk, "kvar_players"), seq(rf, "kvar_players"))
        target("realistic answer: kvar_players call latency ≤ 1.3× the floor server's", r, 1.3,
               fmt_ratio(r))
        r = ratio(cpu(rk, "kvar_players"), cpu(rf, "kvar_players"))
        target("realistic answer: server CPU per kvar_players call ≤ 1.6× the floor server's", r, 1.6,
               fmt_ratio(r))
    if table_scale_realistic:
        big = max(sizes)
        r = ratio(scale[(rk, big)][0], scale[(rf, big)][0])
        target(f"realistic answer: {human_size(big)} time ≤ 1.3× the floor server's", r, 1.3, fmt_ratio(r))
        _, t_big, m_big, slope = exponents[rk]
        target("realistic answer: time and peak memory grow linearly (exponents ≤ 1.1, 1 MB–100 MB)",
               None if t_big is None or m_big is None else max(t_big, m_big), 1.1,
               "–" if t_big is None or m_big is None else f"{t_big:.2f} / {m_big:.2f}")
        target("realistic answer: peak memory ≤ 2× the answer size + a constant", slope, 2.0,
               "–" if slope is None else f"{slope:.2f}× the answer")
    # Instructions per call: no target, but a count that a noisy machine does not move.
    lines = ["| 2.3 MB answer | instructions per kvar_players call |", "|---|---:|"]
    for fixture in ("canonical", "realistic"):
        n = run.values("instructions", "kvar", "per_call", fixture=fixture)
        if n:
            lines.append(f"| {fixture} | {n[0] / 1e6:.1f} M |")
    table_instructions = "\n".join(lines) if len(lines) > 2 else ""

    # The two eras on one kvar-mcp, request by request alternately.
    era = lambda k, e, f="median_us": run.stat("era", "kvar", f, scenario=k, era=e)
    table_era = ""
    if run.values("era", "kvar", "median_us"):
        lines = ["| scenario | handshake era | 2026-07-28 era | modern / handshake |",
                 "|---|---:|---:|---:|"]
        for kind, label in KINDS[1:]:
            legacy, modern = era(kind, "legacy"), era(kind, "modern")
            lines.append(f"| {label} latency (µs) | {fmt_cell(legacy)} | {fmt_cell(modern)} | "
                         f"{fmt_ratio(ratio(modern, legacy))} |")
            r = ratio(modern, legacy)
            target(f"2026-07-28 era {label} latency ≤ 1.1× the handshake era's", r, 1.1,
                   fmt_ratio(r))
        table_era = "\n".join(lines)

    lines = ["| target | kvar-mcp | status |", "|---|---:|---|"]
    lines += [f"| {t} | {v} | {s} |" for t, v, s in targets]
    table_targets = "\n".join(lines)

    table_realistic = ""
    if run.stat("seq", rk, "median_us", scenario="kvar_players"):
        rows = [("kvar_players call, one at a time", "µs", "seq", "median_us"),
                ("kvar_players call, pipelined", "µs/request", "pipe", "per_req_us"),
                ("server CPU per kvar_players call", "µs", "seq", "cpu_us_per_req")]
        lines = ["| scenario | unit | floor server | kvar-mcp | peer (TS SDK) | kvar-mcp / floor server "
                 "| kvar-mcp / peer |", "|---|---|---:|---:|---:|---:|---:|"]
        for label, unit, kind, field in rows:
            fl, kv, pe = (run.stat(kind, s + "-realistic", field, scenario="kvar_players")
                          for s in ("floor", "kvar", "peer"))
            lines.append(f"| {label} | {unit} | {fmt_cell(fl)} | {fmt_cell(kv)} | {fmt_cell(pe)} | "
                         f"{fmt_ratio(ratio(kv, fl))} | {fmt_ratio(ratio(kv, pe))} |")
        table_realistic = "\n".join(lines)

    failures = [f"{r['server']} {r.get('scenario', r.get('size'))} ({r['kind']}, round {r['round']}): "
                f"{r['errors']} of {r.get('n')}" for r in run.records if r.get("errors")]
    failure_text = ("WARNING, failed replies (counted in the timings): " + "; ".join(failures) + ".") \
        if failures else "Every reply of every scenario was a successful result."

    mem_gib = machine.get("memory_kb", 0) / 1024 / 1024
    header = (f"Run of {machine.get('date', '?')} on {machine.get('nproc', '?')} CPUs "
              f"({machine.get('cpu', '?')}), {mem_gib:.1f} GiB of memory, Linux "
              f"{machine.get('kernel', '?')}; {machine.get('kvar_mcp', 'kvar-mcp')}, node "
              f"{machine.get('node', '?')} with @modelcontextprotocol/sdk {machine.get('sdk', '?')}, "
              f"nginx {machine.get('nginx', '?')}. {machine.get('rounds', '?')} rounds"
              f"{' (BENCH_QUICK)' if machine.get('quick') else ''}, server order rotated each round; "
              f"the whole run took {machine.get('elapsed_s', 0) // 60} min {machine.get('elapsed_s', 0) % 60} s.")
    summary = "\n\n".join(filter(None, [
        header,
        "Each cell: **median of the per-round medians** <sub>smallest–largest per-round figure</sub>.",
        "### Targets", table_targets,
        "### All scenarios", table_main,
        "### Scaling run (kvar_players-like answers)" if table_scale else "", table_scale,
        "### Realistic answer (members in declaration order, pretty-printed outer levels; the same "
        "players as the canonical 2.3 MB answer)" if table_realistic else "", table_realistic,
        "### Scaling run, realistic answers" if table_scale_realistic else "", table_scale_realistic,
        "### Instructions (callgrind, start-up left out)" if table_instructions else "",
        table_instructions,
        "### Protocol eras (one kvar-mcp, the two eras' requests alternately)" if table_era else "",
        table_era,
        ("Reply check: " + check_text.replace("\n", "; ") + ".") if check_text else "",
        failure_text,
    ]))
    with open(os.path.join(results, "summary.md"), "w") as f:
        f.write(summary + "\n")
    print(summary)

    # Data files for the charts.
    def triple(s):
        return "NaN NaN NaN" if s is None else f"{s[0]:.6g} {s[1]:.6g} {s[2]:.6g}"

    with open(os.path.join(plotdir, "latency.dat"), "w") as f:
        f.write("# label floor(med min max) kvar(...) peer(...), microseconds\n")
        labels = {"ping": "ping", "tools_list": "tools/list", "kvar_health": "health",
                  "kvar_players": "players"}
        for kind, _ in KINDS:
            f.write(f'"{labels[kind]}" ' + " ".join(triple(seq(s, kind)) for s, _ in SERVERS) + "\n")
        for kind, _ in KINDS:
            f.write(f'"{labels[kind]}\\n(pipelined)" ' + " ".join(
                triple(run.stat("pipe", s, "per_req_us", scenario=kind)) for s, _ in SERVERS) + "\n")
        f.write('"start-up" ' + " ".join(triple(run.stat("startup", s, "median_us"))
                                         for s, _ in SERVERS) + "\n")
    with open(os.path.join(plotdir, "cpu.dat"), "w") as f:
        f.write("# label floor kvar peer (med min max), microseconds of server CPU per request\n")
        for kind, label in KINDS:
            f.write(f'"{labels[kind]}" ' + " ".join(triple(cpu(s, kind)) for s, _ in SERVERS)
                    + "\n")
    with open(os.path.join(plotdir, "rss.dat"), "w") as f:
        f.write("# server med min max, MB\n")
        for s, label in SERVERS:
            f.write(f'"{label}" ' + triple(run.stat("rss", s, "hwm_kb", 1 / 1024, after="sequential"))
                    + "\n")
    if sizes:
        with open(os.path.join(plotdir, "scaling.dat"), "w") as f:
            f.write("# size_MB time_ms(kvar floor peer http) peak_MB(kvar floor peer) limit_MB\n")
            for x in sizes:
                def med(s, i):
                    v = scale[(s, x)][i]
                    return "NaN" if v is None else f"{v[0]:.6g}"
                hwm0 = scale[("kvar", x)][2]
                limit = "NaN" if hwm0 is None else f"{4 * x / 1048576 + hwm0[0]:.6g}"
                f.write(f"{x / 1e6:.6g} {med('kvar', 0)} {med('floor', 0)} {med('peer', 0)} "
                        f"{med('http_floor', 0)} {med('kvar', 1)} {med('floor', 1)} {med('peer', 1)} "
                        f"{limit}\n")

    if readme:
        text = open(readme).read() if os.path.exists(readme) else ""
        block = f"{BEGIN}\n{summary}\n{END}"
        if BEGIN in text and END in text:
            text = text[:text.index(BEGIN)] + block + text[text.index(END) + len(END):]
        else:
            text = text.rstrip("\n") + "\n\n" + block + "\n"
        with open(readme, "w") as f:
            f.write(text)


def human_size(x):
    for unit, div in (("MB", 1e6), ("KB", 1e3)):
        if x >= div:
            return f"{x / div:g} {unit}"
    return f"{x} B"


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        check(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "report":
        readme = None
        if len(sys.argv) >= 6 and sys.argv[4] == "--readme":
            readme = sys.argv[5]
        report(sys.argv[2], sys.argv[3], readme)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
