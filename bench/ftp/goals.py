#!/usr/bin/env python3
"""Tables and goal verdicts of one ftp_goals.sh run.

  goals.py RESULTS_DIR    reads loopback.jsonl, rtt20ms-small.jsonl, rtt20ms-big.jsonl,
                          memory.jsonl, endless.jsonl and info.json there; prints markdown

Medians over the rounds that are not warm-ups. A goal counts as met only when every run of
the tools it compares listed the whole tree (nothing missing, nothing extra, exit status 0).
"""
import json, os, sys

from summary import load, med

SERVERS = ("vsftpd", "proftpd", "pureftpd")
SHOWN = {"vsftpd": "vsftpd", "proftpd": "ProFTPD", "pureftpd": "Pure-FTPd"}
TOOLS = {"trawlex": "trawlex-cli, defaults", "trawlex-c8": "trawlex-cli --connections 8",
         "trawlex-c16": "trawlex-cli --connections 16",
         "rclone-c8": "rclone lsf -R --checkers 8"}
RSS_GOAL_MB = 16.7      # the walk's peak RSS on the 2,001-folder tree before this client
BASE_ALLOWANCE_MB = 16  # what the program holds besides the results a limit counts


def runs(recs, server, tool):
    return [r for r in recs if r["server"] == server and r["tool"] == tool
            and not r.get("warmup")]


def complete(r):
    return r["missing"] == 0 and r["extra"] == 0 and not r["timed_out"] and r["rc"] == 0


def load_range(rs):
    loads = [r["load1"] for r in rs if r.get("load1") is not None]
    return f"{min(loads):.1f}-{max(loads):.1f}" if loads else "-"


class Part:
    """The runs of one part (one JSON lines file): medians by server and tool."""

    def __init__(self, res, name):
        self.recs = load(os.path.join(res, name))

    def wall(self, server, tool):
        rs = runs(self.recs, server, tool)
        return med([r["wall_s"] for r in rs]) if rs else None

    def ok(self, server, *tools):
        rss = [runs(self.recs, server, t) for t in tools]
        return all(rs and all(complete(r) for r in rs) for rs in rss)

    def table(self, title, tools):
        if not self.recs:
            return
        rounds = max(len(runs(self.recs, s, t)) for s in SERVERS for t in tools)
        all_runs = [r for r in self.recs if not r.get("warmup")]
        print(f"### {title} ({rounds} rounds after a warm-up, tools interleaved; "
              f"load average {load_range(all_runs)})\n")
        print("| server | tool | wall, median | min-max | x rclone-8 | peak RSS | "
              "every run complete |")
        print("|---|---|---|---|---|---|---|")
        for s in SERVERS:
            ref = self.wall(s, "rclone-c8")
            for t in tools:
                rs = runs(self.recs, s, t)
                if not rs:
                    continue
                w = [r["wall_s"] for r in rs]
                ratio = f"{med(w) / ref:.2f}" if ref and t != "rclone-c8" else ""
                rss = max(r["rss_kb"] or 0 for r in rs) / 1024
                bad = [r for r in rs if not complete(r)]
                done = ("yes" if not bad else
                        f"NO: {len(bad)} of {len(rs)} (e.g. found {bad[0]['found_unique']}/"
                        f"{bad[0]['expected']}, rc {bad[0]['rc']})")
                print(f"| {SHOWN[s]} | {TOOLS.get(t, t)} | {med(w):.3f} s | "
                      f"{min(w):.3f}-{max(w):.3f} | {ratio} | {rss:.1f} MB | {done} |")
        print()


def ratio_goal(part, server, tool, bound, what):
    a, b = part.wall(server, tool), part.wall(server, "rclone-c8")
    goal = f"{what}, {SHOWN[server]}, {TOOLS[tool]}: at most {bound}x rclone-8"
    if a is None or b is None:
        return goal, "not measured", None
    return (goal, f"{a:.3f} s vs {b:.3f} s: {a / b:.2f}x",
            a <= bound * b and part.ok(server, tool, "rclone-c8"))


def time_goal(part, server, tool, bound, what):
    a = part.wall(server, tool)
    goal = f"{what}, {SHOWN[server]}, {TOOLS[tool]}: at most {bound} s"
    if a is None:
        return goal, "not measured", None
    return goal, f"{a:.3f} s", a <= bound and part.ok(server, tool)


def memory_table(res):
    recs = load(os.path.join(res, "memory.jsonl"))
    rows = []
    if recs:
        print("### Peak RSS on the 2,001-folder tree, loopback, defaults "
              "(/usr/bin/time -v, median of runs)\n")
        print("| server | runs | results | peak RSS, median | min-max | load average |")
        print("|---|---|---|---|---|---|")
    for s in SERVERS:
        rs = [r for r in recs if r.get("server") == s]
        if not rs:
            continue
        mb = [r["rss_kb"] / 1024 for r in rs]
        print(f"| {SHOWN[s]} | {len(rs)} | {'/'.join(sorted({str(r['results']) for r in rs}))} | "
              f"{med(mb):.1f} MB | {min(mb):.1f}-{max(mb):.1f} | {load_range(rs)} |")
        rows.append((f"peak RSS on the 2,001-folder tree, {SHOWN[s]}: at most {RSS_GOAL_MB} MB",
                     f"{med(mb):.1f} MB", med(mb) <= RSS_GOAL_MB))
    if recs:
        print()
    return rows


def endless_table(res):
    recs = load(os.path.join(res, "endless.jsonl"))
    if not recs:
        return []
    print("### Memory under --max-memory (RSS over time; stopped with SIGINT at the time "
          "limit if still running)\n")
    print("| server | --max-memory | names | ended | wall | stop after SIGINT | exit | folders "
          "| results | RSS at 1/4, 1/2, 3/4, end | peak RSS | limit reached at | RSS then, "
          "highest after |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    rows = []
    for r in recs:
        q = ", ".join(f"{kb / 1024:.0f}" if kb else "-" for kb in r["rss_quarters_kb"])
        lim = "-" if r["limit_reached_s"] is None else f"{r['limit_reached_s']:.1f} s"
        then = ("-" if r["limit_reached_s"] is None else
                f"{r['rss_at_limit_kb'] / 1024:.0f} MB, {r['rss_after_limit_max_kb'] / 1024:.0f} MB")
        stop = "-" if r["stop_ms"] is None else f"{r['stop_ms']:.0f} ms"
        print(f"| {r['what']} | {r['limit_mb']} MB | `{r['names']}` | {r['ended']} | "
              f"{r['wall_s']:.1f} s | {stop} | {r['rc']} | {r['folders']} | {r['results']} | "
              f"{q} MB | {r['peak_rss_kb'] / 1024:.1f} MB | {lim} | {then} |")
        if r["what"].startswith("vsftpd"):
            continue  # a finite tree, for comparison
        rows += endless_goal(r)
    print(f"\n(folders: listings started, from --log; results: lines printed. Goal bound: the "
          f"limit plus {BASE_ALLOWANCE_MB} MB for the program itself.)\n")
    return rows


def endless_goal(r):
    """Whether the RSS stayed flat under the limit, and SIGINT's stop, for one run: goal rows."""
    peak = r["peak_rss_kb"] / 1024
    name = f"{r['what']}, --max-memory {r['limit_mb']}, -n '{r['names']}'"
    goal = (f"{name}: RSS flat under the limit (peak at most the limit + {BASE_ALLOWANCE_MB} MB, "
            f"at most 5% of the limit more once it is reached)")
    rows = []
    if r["limit_reached_s"] is not None:
        grew = (r["rss_after_limit_max_kb"] - r["rss_at_limit_kb"]) / 1024
        rows.append((goal, f"peak {peak:.1f} MB; limit reached at {r['limit_reached_s']:.1f} s "
                           f"at {r['rss_at_limit_kb'] / 1024:.1f} MB, {grew:+.1f} MB after",
                     peak <= r["limit_mb"] + BASE_ALLOWANCE_MB and grew <= 0.05 * r["limit_mb"]))
    elif r["results"] == 0:  # the walk's own memory: it must not grow at all
        qs = [kb for kb in r["rss_quarters_kb"] if kb]
        grew = (qs[-1] - qs[len(qs) // 2 - 1]) / 1024 if len(qs) >= 2 else 0.0
        rows.append((goal, f"no results; peak {peak:.1f} MB, {grew:+.1f} MB over the second half "
                           f"of {r['wall_s']:.0f} s ({r['folders']} folders)",
                     grew <= max(1.0, 0.05 * peak)))
    elif r["ended"] == "itself":
        last = r["log_tail"][-3] if len(r["log_tail"]) >= 3 else ""
        rows.append((goal, f"not shown: the walk ended by itself after {r['folders']} folders, "
                           f"peak {peak:.1f} MB ({last[:120]})", None))
    else:
        rows.append((goal, f"not shown: the limit was not reached in {r['wall_s']:.0f} s (peak "
                           f"{peak:.1f} MB, {r['results']} results); a longer ENDLESS_SECONDS "
                           f"shows it", None))
    if r["ended"] == "SIGINT":
        rows.append((f"{name}: SIGINT ends it within 200 ms, exit status 130",
                     f"{r['stop_ms']:.0f} ms, exit {r['rc']}",
                     r["stop_ms"] <= 200 and r["rc"] == 130))
    return rows


def main():
    res = sys.argv[1]
    info = json.load(open(os.path.join(res, "info.json")))
    print(f"Machine: {info['cpus']} CPUs; load average at start {info['load_start']}, at end "
          f"{info.get('load_end', '?')}; rclone {info['rclone']}, vsftpd {info['vsftpd']}"
          + (f"; 20 ms namespace: {info['rtt']}" if info.get("rtt") else "") + ".\n")
    small = Part(res, "rtt20ms-small.jsonl")
    big = Part(res, "rtt20ms-big.jsonl")
    loop = Part(res, "loopback.jsonl")
    small.table(f"20 ms round trip, {info['small_dirs']} folders", list(TOOLS))
    big.table(f"20 ms round trip, {info['big_dirs']} folders",
              ["trawlex", "trawlex-c16", "rclone-c8"])
    loop.table(f"Loopback, {info['big_dirs']} folders", ["trawlex", "rclone-c8"])
    goals = [
        ratio_goal(small, "vsftpd", "trawlex", 0.5, "20 ms, 201 folders"),
        ratio_goal(small, "pureftpd", "trawlex", 0.5, "20 ms, 201 folders"),
        ratio_goal(small, "proftpd", "trawlex", 0.8, "20 ms, 201 folders"),
        ratio_goal(small, "proftpd", "trawlex-c16", 0.5, "20 ms, 201 folders"),
        time_goal(small, "proftpd", "trawlex-c16", 1.8, "20 ms, 201 folders"),
        time_goal(small, "pureftpd", "trawlex-c16", 0.9, "20 ms, 201 folders"),
        time_goal(small, "vsftpd", "trawlex", 0.45, "20 ms, 201 folders"),
        time_goal(big, "vsftpd", "trawlex", 0.69, "20 ms, 2,001 folders"),
        time_goal(big, "proftpd", "trawlex-c16", 13.35, "20 ms, 2,001 folders"),
        time_goal(big, "pureftpd", "trawlex-c16", 9.15, "20 ms, 2,001 folders"),
    ] + [ratio_goal(loop, s, "trawlex", 0.7, "loopback, 2,001 folders") for s in SERVERS]
    goals += memory_table(res)
    goals += endless_table(res)
    print("### Goals\n")
    print("| goal | measured | met? |")
    print("|---|---|---|")
    for goal, measured, met in goals:
        verdict = "not measured" if met is None else ("yes" if met else "**no**")
        print(f"| {goal} | {measured} | {verdict} |")


if __name__ == "__main__":
    main()
