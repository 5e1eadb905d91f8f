#!/usr/bin/env python3
"""The curve and the verdict of a soak run, from its samples.

Reads the CSV tools/soak.sh writes (t_s, config, rss_kb, threads, pooled,
fds, connections, open, down_kb; a viewer that is gone has empty rss_kb,
threads, pooled and fds) and the relay's status file, and prints

  - the curve: per config, one row per minute (the last sample at or before
    each minute mark): resident memory, threads (of them Qt's pool threads),
    open descriptors, connections so far;
  - the summary: per config, the reconnects (connections after the first)
    against the cuts that found the viewer connected, and for each measure
    its start (over the first WINDOW seconds after the warm-up), end (over
    the last WINDOW seconds), maximum (all samples) and growth per minute
    (least squares over the samples after the warm-up), and a verdict: flat
    when end - start stays within the tolerance for every measure, the
    viewer lived to the end and reconnected after every cut.

Resident memory is averaged over a window. Threads and descriptors are
judged without Qt's pool threads and their wake-up descriptors (an eventfd
each): those start when a connection is made and end after 30 idle seconds
whatever pool they belong to, so whether a sample sees them depends only on
when it falls, and they cannot pile up. What is left takes the window's
lowest value, so that a thread of a connection being made does not count
either; a leak raises the floor.

Exit status 0 when every config is flat, 1 otherwise.

    python3 report.py --csv FILE --status FILE --duration S --warmup S --window S
                      [--rss-tolerance-kb 4096] [--thread-tolerance 1] [--fd-tolerance 2]
"""

import argparse
import csv
import sys


def mean(values):
    return sum(values) / len(values) if values else float("nan")


def floor(values):
    return min(values) if values else float("nan")


def slope_per_minute(points):
    """Least-squares slope of (t seconds, value) points, per minute."""
    if len(points) < 2:
        return 0.0
    n = len(points)
    mt = sum(t for t, _ in points) / n
    mv = sum(v for _, v in points) / n
    den = sum((t - mt) ** 2 for t, _ in points)
    if den == 0:
        return 0.0
    return 60 * sum((t - mt) * (v - mv) for t, v in points) / den


def triple(cell):
    """start/end/max of a (start, end, max, per minute) cell."""
    return "/".join("-" if v != v else f"{v:.0f}" for v in cell[:3])


def read_status(path):
    status = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if not parts:
                    continue
                fields = dict(p.split("=", 1) for p in parts[1:] if "=" in p)
                status[parts[0]] = {k: int(v) for k, v in fields.items()}
    except OSError:
        pass
    return status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--csv", required=True)
    ap.add_argument("--status", required=True)
    ap.add_argument("--duration", type=float, required=True)
    ap.add_argument("--warmup", type=float, required=True)
    ap.add_argument("--window", type=float, required=True)
    ap.add_argument("--rss-tolerance-kb", type=float, default=4096)
    ap.add_argument("--thread-tolerance", type=float, default=1)
    ap.add_argument("--fd-tolerance", type=float, default=2)
    args = ap.parse_args()

    rows = {}
    order = []
    with open(args.csv) as f:
        for r in csv.DictReader(f):
            name = r["config"]
            if name not in rows:
                rows[name] = []
                order.append(name)
            alive = r["rss_kb"] != ""
            rows[name].append({
                "t": float(r["t_s"]),
                "alive": alive,
                "rss": int(r["rss_kb"]) if alive else None,
                "threads": int(r["threads"]) if alive else None,
                "pooled": int(r["pooled"] or 0) if alive else None,
                "fds": int(r["fds"]) if alive else None,
                "conns": int(r["connections"] or 0),
                "down_kb": int(r["down_kb"] or 0),
            })
    status = read_status(args.status)
    for samples in rows.values():
        for s in samples:
            if s["alive"]:
                s["own_threads"] = s["threads"] - s["pooled"]
                s["own_fds"] = s["fds"] - s["pooled"]

    # The curve, one row per minute mark (and the last sample).
    marks = [60 * m for m in range(0, int(args.duration // 60) + 1)]
    if not marks or marks[-1] < args.duration:
        marks.append(args.duration)
    print("Curve (the last sample at or before each mark; rss in KB):")
    header = f"{'min':>5}"
    for name in order:
        header += f" | {name + ' rss':>14} {'thr':>4} {'pool':>4} {'fds':>4} {'conn':>4}"
    print(header)
    for mark in marks:
        line = f"{mark / 60:5.1f}"
        for name in order:
            before = [s for s in rows[name] if s["t"] <= mark + 1e-6]
            if not before:
                line += f" | {'-':>14} {'-':>4} {'-':>4} {'-':>4} {'-':>4}"
                continue
            s = before[-1]
            if s["alive"]:
                line += f" | {s['rss']:>14} {s['threads']:>4} {s['pooled']:>4} {s['fds']:>4} {s['conns']:>4}"
            else:
                line += f" | {'gone':>14} {'-':>4} {'-':>4} {'-':>4} {s['conns']:>4}"
        print(line)
    print()

    window = args.window
    print(f"Summary (start: the {window:g} s after a {args.warmup:g} s warm-up, end: the last {window:g} s;")
    print("rss: their means; threads and fds without Qt's pool threads and their eventfds: their lowest values;")
    print(f"growth per minute: least squares after the warm-up; flat: end - start at most "
          f"{args.rss_tolerance_kb:g} KB resident, {args.thread_tolerance:g} threads, {args.fd_tolerance:g} descriptors):")
    print(f"{'config':<7} {'min':>5} {'reconn':>6} {'cuts':>4} "
          f"{'rss start':>10} {'end':>8} {'max':>8} {'KB/min':>7} "
          f"{'thr s/e/max':>12} {'/min':>5} {'fds s/e/max':>12} {'/min':>5} {'pool':>4}  verdict")
    all_flat = True
    notes = []
    for name in order:
        samples = rows[name]
        live = [s for s in samples if s["alive"]]
        last_t = samples[-1]["t"] if samples else 0
        died_at = next((s["t"] for s in samples if not s["alive"]), None)
        st = status.get(name, {})
        accepted = st.get("accepted", samples[-1]["conns"] if samples else 0)
        reconnects = max(accepted - 1, 0)
        cuts_live = st.get("cut_live", 0)
        after = [s for s in live if s["t"] >= args.warmup]
        end_from = (died_at if died_at is not None else last_t) - window
        first = [s for s in after if s["t"] < args.warmup + window]
        last = [s for s in after if s["t"] > end_from]
        problems = []
        cells = {}
        for key, tol, level in (("rss", args.rss_tolerance_kb, mean), ("own_threads", args.thread_tolerance, floor),
                                ("own_fds", args.fd_tolerance, floor)):
            start = level([s[key] for s in first])
            end = level([s[key] for s in last])
            top = max((s[key] for s in live), default=float("nan"))
            per_min = slope_per_minute([(s["t"], s[key]) for s in after])
            cells[key] = (start, end, top, per_min)
            if first and last and end - start > tol:
                what = {"rss": "rss", "own_threads": "threads", "own_fds": "fds"}[key]
                unit = {"rss": " KB", "own_threads": "", "own_fds": ""}[key]
                problems.append(f"{what} +{end - start:.0f}{unit} ({per_min:+.1f}/min)")
        if not first or not last:
            problems.append("too few samples after the warm-up")
        if died_at is not None:
            problems.append(f"viewer gone at {died_at:.0f} s")
        if reconnects < cuts_live:
            problems.append(f"{cuts_live - reconnects} cut(s) without a reconnect")
        verdict = "flat" if not problems else "NOT FLAT: " + "; ".join(problems)
        all_flat = all_flat and not problems
        r, t, d = cells["rss"], cells["own_threads"], cells["own_fds"]
        pool_max = max((s["pooled"] for s in live), default=0)
        minutes = (died_at if died_at is not None else last_t) / 60
        print(f"{name:<7} {minutes:5.1f} {reconnects:>6} {cuts_live:>4} "
              f"{r[0]:>10.0f} {r[1]:>8.0f} {r[2]:>8.0f} {r[3]:>+7.1f} "
              f"{triple(t):>12} {t[3]:>+5.2f} {triple(d):>12} {d[3]:>+5.2f} {pool_max:>4}  {verdict}")
        down_mb = (samples[-1]["down_kb"] if samples else 0) / 1024
        notes.append(f"{name}: {down_mb:.1f} MB from the server through the relay "
                     f"({down_mb * 1024 / max(last_t, 1):.0f} KB/s), {accepted} connection(s)")
    print()
    for note in notes:
        print("  " + note)
    return 0 if all_flat else 1


if __name__ == "__main__":
    sys.exit(main())
