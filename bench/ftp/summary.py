#!/usr/bin/env python3
"""Summary of one ftp_walk.sh run: medians, the goals of the FTP walk and how they fared.

  summary.py RESULTS_DIR     reads loopback.jsonl, counts.jsonl, memory.jsonl, rtt20ms.jsonl
                             and info.json there; prints markdown tables

Goals: loopback, one server: trawlex at most 1.1x the curl-one-by-one floor; 20 ms round
trip: trawlex's time per folder no more than rclone's with one checker, and ten servers at
once within 1.3x of one.
"""
import json, os, statistics, sys


def load(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(l) for l in f if l.strip()]


def runs(recs, tool):
    return [r for r in recs if r["tool"] == tool and not r.get("warmup")]


def med(values):
    return statistics.median(values) if values else float("nan")


def found_text(rs):
    """'42020/42020, 0 missing, 0 extra' over every run (the worst run counts)."""
    if not rs:
        return "-"
    uniq = min(r["found_unique"] for r in rs)
    return (f"{uniq}/{rs[0]['expected']}, {max(r['missing'] for r in rs)} missing, "
            f"{max(r['extra'] for r in rs)} extra")


def verdict(ok):
    return "met" if ok else "MISSED"


def loopback(res, info):
    recs = load(os.path.join(res, "loopback.jsonl"))
    if not recs:
        return
    floor = runs(recs, "curl-floor")
    floor_wall = med([r["wall_s"] for r in floor])
    floor_clean = med([r["wall_s"] - r["stall_s"] for r in floor])
    print(f"### Loopback, one vsftpd, {info['big_dirs']} folders / {info['big_entries']} entries "
          f"(medians of {len(floor)} interleaved rounds)\n")
    print("| tool | wall median s | min-max s | client CPU s | peak RSS MB | found (unique/expected) |")
    print("|---|---|---|---|---|---|")
    names = ["trawlex", "curl-floor", "ref-walk", "lftp-find-nocache", "rclone-c1", "rclone-c8"]
    for t in names:
        rs = runs(recs, t)
        if not rs:
            continue
        w = [r["wall_s"] for r in rs]
        cpu = [r["client_cpu_s"] for r in rs if r["client_cpu_s"] is not None]
        rss = [r["rss_kb"] for r in rs if r["rss_kb"]]
        print(f"| {t} | {med(w):.3f} | {min(w):.3f}-{max(w):.3f} | {med(cpu):.2f} | "
              f"{max(rss) / 1024:.1f} | {found_text(rs)} |")
    stalls = [r["stalls"] for r in floor]
    print(f"\ncurl floor: {info['big_dirs']} listings; per run {min(stalls)}-{max(stalls)} of them "
          f"stalled about 1 s in the curl tool (median {med([r['stall_s'] for r in floor]):.2f} s "
          f"of stalls); without those stalls the floor is {floor_clean:.3f} s.\n")
    tw = med([r["wall_s"] for r in runs(recs, "trawlex")])
    print("| goal | trawlex s | reference s | ratio | verdict |")
    print("|---|---|---|---|---|")
    print(f"| at most 1.1x the curl floor | {tw:.3f} | {floor_wall:.3f} | {tw / floor_wall:.2f} | "
          f"{verdict(tw <= 1.1 * floor_wall)} |")
    print(f"| same, floor without its stalls | {tw:.3f} | {floor_clean:.3f} | "
          f"{tw / floor_clean:.2f} | {verdict(tw <= 1.1 * floor_clean)} |")
    for t in ("lftp-find-nocache", "rclone-c1"):
        o = med([r["wall_s"] for r in runs(recs, t)])
        print(f"| faster than {t} | {tw:.3f} | {o:.3f} | {tw / o:.2f} | {verdict(tw < o)} |")
    print()


def counts(res):
    recs = load(os.path.join(res, "counts.jsonl"))
    if not recs:
        return
    print("### FTP commands per folder (vsftpd log, one run each)\n")
    print("| tool | folders | control sessions | commands | per folder | commands (count) |")
    print("|---|---|---|---|---|---|")
    for r in recs:
        print(f"| {r['tool']} | {r['dirs_in_tree']} | {r['ftp_sessions']} | {r['ftp_cmds_total']} | "
              f"{r['ftp_cmds_total'] / r['dirs_in_tree']:.2f} | "
              + ", ".join(f"{k} {v}" for k, v in r["ftp_cmds"].items()) + " |")
    print()


def latency(res, info):
    recs = load(os.path.join(res, "rtt20ms.jsonl"))
    if not recs:
        return
    dirs = info["small_dirs"]
    print(f"### 20 ms round trip ({info.get('rtt', '')}), vsftpd over {dirs} folders / "
          f"{info['small_entries']} entries, medians of {len(runs(recs, 'trawlex'))} interleaved rounds\n")
    print("| tool | wall median s | min-max s | ms per folder | found (unique/expected) |")
    print("|---|---|---|---|---|")
    walls = {}
    for t in ("trawlex", "rclone-c1", "trawlex-10"):
        rs = runs(recs, t)
        if not rs:
            continue
        w = [r["wall_s"] for r in rs]
        walls[t] = med(w)
        lines = ""
        if t == "trawlex-10":  # the same tree on ten servers: every path ten times
            lines = (f"; {min(r['found'] for r in rs)}-{max(r['found'] for r in rs)} lines "
                     f"of {10 * rs[0]['expected']}")
        print(f"| {t} | {med(w):.2f} | {min(w):.2f}-{max(w):.2f} | {1000 * med(w) / dirs:.1f} | "
              f"{found_text(rs)}{lines} |")
    print("\n| goal | trawlex | reference | ratio | verdict |")
    print("|---|---|---|---|---|")
    if "trawlex" in walls and "rclone-c1" in walls:
        a, b = 1000 * walls["trawlex"] / dirs, 1000 * walls["rclone-c1"] / dirs
        print(f"| time per folder no more than rclone-c1 | {a:.1f} ms | {b:.1f} ms | {a / b:.2f} | "
              f"{verdict(a <= b)} |")
    if "trawlex" in walls and "trawlex-10" in walls:
        a, b = walls["trawlex-10"], walls["trawlex"]
        print(f"| ten servers at once within 1.3x of one | {a:.2f} s | {b:.2f} s | {a / b:.2f} | "
              f"{verdict(a <= 1.3 * b)} |")
    print()


def memory(res):
    recs = load(os.path.join(res, "memory.jsonl"))
    if not recs:
        return
    print("### Peak RSS of trawlex-cli during a walk (/usr/bin/time -v, median of runs)\n")
    print("| tree | entries | names | results | peak RSS MB |")
    print("|---|---|---|---|---|")
    groups = {}
    for r in recs:
        groups.setdefault((r["entries"], r["names"], r["tree"]), []).append(r)
    rows = {}
    for (entries, names, tree), rs in sorted(groups.items()):
        rss = med([r["rss_kb"] for r in rs])
        rows[(tree, names)] = (entries, rs[0]["results"], rss)
        print(f"| {tree} | {entries} | `{names}` | {rs[0]['results']} | {rss / 1024:.1f} |")
    trees = sorted({k[0] for k in rows}, key=lambda t: rows[(t, "*")][0] if (t, "*") in rows else 0)
    if len(trees) == 2 and all((t, n) in rows for t in trees for n in ("*", "*.none")):
        small, big = trees
        grow_all = (rows[(big, "*")][2] - rows[(small, "*")][2]) * 1024
        grow_none = (rows[(big, "*.none")][2] - rows[(small, "*.none")][2]) * 1024
        more = rows[(big, "*")][1] - rows[(small, "*")][1]
        print(f"\nFrom the small tree to the big one: every name (+{more} results) "
              f"+{grow_all / 1024 / 1024:.1f} MB, about {grow_all / more:.0f} bytes per result; "
              f"a name that matches nothing (no results) {grow_none / 1024 / 1024:+.1f} MB.")
    print()


def main():
    res = sys.argv[1]
    with open(os.path.join(res, "info.json")) as f:
        info = json.load(f)
    print(f"Machine: {info['cpus']} CPUs, load average at start {info['load_start']}, "
          f"at end {info.get('load_end', '?')}; curl {info['curl']}, lftp {info['lftp']}, "
          f"rclone {info['rclone']}, vsftpd {info['vsftpd']}.\n")
    loopback(res, info)
    counts(res)
    latency(res, info)
    memory(res)


if __name__ == "__main__":
    main()
