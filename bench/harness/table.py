#!/usr/bin/python3
"""Prints the table of scripts/bench.sh from its rows file, and the medians
of repeated measurements.

    table.py --median MEASURE...        one "status wall cpu kib [k=v...]" line
    table.py --rows FILE [--scale S] [--bin PATH] [--started T]
             [--load-start L] [--load-end L] [--repeat N] [--timeout S]

A rows line is tab-separated: family, work, ours (a measure line), peer name,
peer (a measure line), ours score, peer score. Ratios are peer / ours: above 1
means ours is faster (time) or smaller (memory). After the table, the
performance aims that the measured rows decide are marked met or not met.
"""

import os
import statistics
import sys


def parse(measure):
    parts = measure.split()
    if len(parts) < 4:
        return {"status": "missing", "wall": None, "cpu": None, "kib": None, "metrics": {}}
    metrics = dict(p.split("=", 1) for p in parts[4:] if "=" in p)
    return {"status": parts[0], "wall": float(parts[1]), "cpu": float(parts[2]), "kib": int(parts[3]),
            "metrics": metrics}


def median(measures):
    runs = [parse(m) for m in measures]
    failed = [r for r in runs if r["status"] != "ok"]
    if failed:
        r = failed[0]
        return " ".join([r["status"], f"{r['wall']:.3f}", f"{r['cpu']:.3f}", str(r["kib"])])
    metrics = {}
    for key in runs[0]["metrics"]:
        try:
            metrics[key] = f"{statistics.median(float(r['metrics'][key]) for r in runs):g}"
        except (KeyError, ValueError):
            metrics[key] = runs[0]["metrics"][key]
    fields = [
        "ok",
        f"{statistics.median(r['wall'] for r in runs):.3f}",
        f"{statistics.median(r['cpu'] for r in runs):.3f}",
        str(int(statistics.median(r["kib"] for r in runs))),
    ]
    return " ".join(fields + [f"{k}={v}" for k, v in metrics.items()])


def seconds(r):
    if r["status"] == "timeout":
        return f">{r['wall']:.0f}"
    if r["status"] != "ok":
        return "failed"
    return f"{r['wall']:.2f}"


def cpu(r):
    return f"{r['cpu']:.2f}" if r["status"] == "ok" else "-"


def mib(r):
    return f"{r['kib'] / 1024:.0f}" if r["status"] == "ok" else "-"


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "-"


def note(ours, peer):
    bits = []
    for side, r in (("ours", ours), ("peer", peer)):
        if r["status"] not in ("ok", "timeout"):
            bits.append(f"{side} {r['status']} (see logs)")
    algo = {side: r["metrics"].get("algorithm_s") for side, r in (("ours", ours), ("peer", peer))
            if r["status"] == "ok" and r["metrics"].get("algorithm_s")}
    if algo:
        bits.append("algorithm alone: " + ", ".join(f"{side} {float(v):.2f} s" for side, v in algo.items()))
    rate = epoch_rate(ours)
    if rate is not None:
        bits.append(f"epochs: {float(ours['metrics']['epochs_s']):.2f} s, {rate / 1e6:.1f} M entries/s")
    return "; ".join(bits)


def epoch_rate(r):
    """Entries visited per second of a SNAP-tFDP / graph-NE run's epochs."""
    m = r["metrics"]
    try:
        seconds = float(m["epochs_s"])
        return float(m["entries"]) * float(m["epochs"]) / seconds if r["status"] == "ok" and seconds > 0 else None
    except (KeyError, ValueError):
        return None


class Row:
    def __init__(self, line):
        cols = line.rstrip("\n").split("\t")
        cols += [""] * (7 - len(cols))
        self.family, self.work, ours, self.peer, peer, self.np_ours, self.np_peer = cols[:7]
        self.ours, self.peer_m = parse(ours), parse(peer)

    def ok(self):
        return self.ours["status"] == "ok" and self.peer_m["status"] == "ok"

    def peer_timed_out(self):
        return self.ours["status"] == "ok" and self.peer_m["status"] == "timeout"

    def timed(self):
        """Both sides have a time: measured, or for the peer a lower bound."""
        return self.ok() or self.peer_timed_out()

    def time_ratio(self):
        """peer / ours wall time; a lower bound where the peer timed out."""
        return self.peer_m["wall"] / self.ours["wall"] if self.timed() else None

    def algorithm_ratio(self):
        """peer / ours seconds of the algorithm alone (loading and storing
        left out), where both report it. Ours prints two decimals, so a
        figure of 0.00 counts as 0.005 s."""
        peer = self.peer_m["metrics"].get("algorithm_s")
        ours = self.ours["metrics"].get("algorithm_s")
        if not (self.ok() and peer and ours):
            return None
        return float(peer) / max(float(ours), 0.005)


def print_table(rows):
    head = ["work", "ours s", "ours CPU s", "ours MiB", "peer", "peer s", "peer CPU s", "peer MiB",
            "time peer/ours", "memory peer/ours", "NP ours", "NP peer", "note"]
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" if i in (0, 4, 12) else "---:" for i in range(len(head))) + "|")
    for r in rows:
        o, p = r.ours, r.peer_m
        ok = r.ok()
        time_cell = ratio(p["wall"], o["wall"]) if ok else "-"
        if r.peer_timed_out():
            time_cell = f">{r.time_ratio():.2f}"
        score_ours, score_peer = r.np_ours or "", r.np_peer or ""
        if r.family == "analyses":
            # Community rows carry modularity (Q) where they report one.
            score_ours = f"Q {o['metrics']['modularity']}" if "modularity" in o["metrics"] else ""
            score_peer = f"Q {p['metrics']['modularity']}" if "modularity" in p["metrics"] else ""
        cells = [r.work, seconds(o), cpu(o), mib(o), r.peer, seconds(p), cpu(p), mib(p), time_cell,
                 ratio(p["kib"], o["kib"]) if ok else "-", score_ours, score_peer, note(o, p)]
        print("| " + " | ".join(cells) + " |")


def verdict(ok, measured):
    if not measured:
        return "not measured (a run failed or timed out)"
    return "met" if ok else "not met"


def print_aims(rows):
    """The aims that rows of this table decide, one line per input."""
    lines = []
    by_work = {}
    for r in rows:
        by_work.setdefault((r.family, r.work), []).append(r)
    for (family, work), group in by_work.items():
        if family == "edge_lists":
            # The whole import at least 10x faster than the faster of igraph
            # and graph-tool.
            rel = [r for r in group if r.peer.startswith(("igraph", "graph-tool"))]
            measured = rel and all(r.timed() for r in rel)
            best = min((r.time_ratio() for r in rel), default=None) if measured else None
            lines.append(f"- {work}: at least 10x faster than the faster of igraph and graph-tool: "
                         f"{verdict(best is not None and best >= 10, measured)}"
                         + (f" ({best:.1f}x)" if best is not None else ""))
        elif family == "import_scaling":
            # Peer / ours: the inflate alone within 1.5x of ours on the gzipped
            # list; 8 threads at least 5x one thread; 15 threads no slower than 8.
            if group[0].peer.startswith("gzip"):
                aim, text = 1 / 1.5, "within 1.5x of gzip -dc alone"
            elif "at 8 threads" in work:
                aim, text = 5, "at least 5x one thread"
            else:
                aim, text = 1, "no slower than 8 threads"
            measured = all(r.timed() for r in group)
            ratio = group[0].time_ratio() if measured else None
            lines.append(f"- {work}: {text}: {verdict(ratio is not None and ratio >= aim, measured)}"
                         + (f" (peer / ours {ratio:.2f})" if ratio is not None else ""))
        elif family == "components":
            wcc = work.startswith("wcc")
            rel = group if wcc else [r for r in group if r.peer.startswith("igraph")]
            measured = rel and all(r.timed() for r in rel)
            ok = measured and all(r.time_ratio() > 1 for r in rel)
            who = "igraph and graph-tool" if wcc else "igraph"
            text = f"- {work}: faster than {who} (whole processes): {verdict(ok, measured)}"
            if measured:
                text += " (" + ", ".join(f"{r.time_ratio():.1f}x" for r in rel) + ")"
                algo = [r.algorithm_ratio() for r in rel]
                if all(a is not None for a in algo):
                    # The peers load a text file, ours opens a bundle: also
                    # judged against the peers' algorithm alone.
                    strict = all(a > 1 for a in algo)
                    text += (f"; algorithm alone on both sides: {'met' if strict else 'not met'} ("
                             + ", ".join(f"{a:.1f}x" for a in algo) + ")")
            lines.append(text)
        elif family == "layout" and work.startswith("layout rgg-"):
            # The real networks' rows compare pictures' NP, not a speed aim.
            def has(x):
                return x not in ("", "-")
            timed = all(r.timed() for r in group)
            faster = timed and all(r.time_ratio() > 1 for r in group)
            scored = [r for r in group if r.ok() and has(r.np_ours) and has(r.np_peer)]
            better = all(float(r.np_ours) > float(r.np_peer) for r in scored)
            peers = " and ".join(r.peer for r in group)
            if len(scored) == len(group):
                verdict_text = verdict(faster and better, timed)
            elif faster and better:
                verdict_text = "faster: met; neighbourhood preservation not measured where a peer timed out"
            else:
                verdict_text = verdict(False, timed)
            lines.append(f"- {work}: faster than {peers} with better neighbourhood preservation: {verdict_text}")
    lines += analyses_aims(rows)
    lines += gpu_layout_aims(rows)
    if lines:
        print("\nAims decided by these rows (the others need the rows' figures read by hand):")
        print("\n".join(lines))


def analyses_aims(rows):
    """The analyses rows, judged on the algorithm alone (each side's own
    report of its kernel): PageRank and eigenvector at least 5x igraph and
    graph-tool on many threads and no slower on one; clustering 4x; cores 2x;
    closeness, harmonic, betweenness and HyperBall 3x; Leiden 3x igraph's
    community_leiden on many threads with modularity no lower than
    leidenalg's best of five seeds minus 0.005; the index built within 1.1x
    hnswlib's time with recall@10 at least 0.95."""
    lines = []
    by_work = {}
    for r in rows:
        if r.family == "analyses":
            by_work.setdefault(r.work, []).append(r)
    for work, group in by_work.items():
        one = work.endswith("(1 thread)") or work.endswith(", 1 thread)")
        kind = work.split(" ", 1)[0]
        if kind == "leiden":
            if one:
                continue
            ig = [r for r in group if r.peer.startswith("igraph")]
            la = [r for r in group if r.peer.startswith("leidenalg")]
            algo = [r.algorithm_ratio() for r in ig]
            measured = bool(ig) and all(a is not None for a in algo)
            q_ours = next((r.ours["metrics"].get("modularity") for r in group if r.ok()), None)
            q_best = next((r.peer_m["metrics"].get("modularity") for r in la if r.ok()), None)
            quality = q_ours is not None and q_best is not None and float(q_ours) >= float(q_best) - 0.005
            ok = measured and all(a >= 3 for a in algo) and quality
            text = (f"- {work}: at least 3x igraph's community_leiden, modularity no lower than leidenalg's best "
                    f"of 5 seeds minus 0.005: {verdict(ok, measured and q_best is not None)}")
            if measured:
                text += " (" + ", ".join(f"{a:.1f}x" for a in algo) + f"; modularity {q_ours} vs {q_best})"
            lines.append(text)
            continue
        if kind == "index":
            algo = [r.algorithm_ratio() for r in group]
            measured = bool(algo) and all(a is not None for a in algo)
            recall = next((r.np_ours for r in group if r.np_ours not in (None, "", "-")), None)
            ok = measured and all(a >= 1 / 1.1 for a in algo) and recall is not None and float(recall) >= 0.95
            text = (f"- {work}: build within 1.1x hnswlib's time and recall@10 at least 0.95: "
                    f"{verdict(ok, measured and recall is not None)}")
            if measured:
                text += " (ours takes " + ", ".join(f"{1 / a:.2f}x" for a in algo) + \
                        f" hnswlib's time; recall {recall} vs hnswlib {group[0].np_peer})"
            lines.append(text)
            continue
        aim = {"pagerank": 5, "eigenvector": 5, "clustering": 4, "cores": 2}.get(kind, 3)
        if one:
            if kind not in ("pagerank", "eigenvector"):
                continue
            aim = 1
        algo = [(r.peer, r.algorithm_ratio()) for r in group]
        measured = bool(algo) and all(a is not None for _, a in algo)
        ok = measured and all(a >= aim for _, a in algo)
        text = f"- {work}: at least {aim}x each peer (algorithm alone): {verdict(ok, measured)}"
        if measured:
            text += " (" + ", ".join(f"{peer} {a:.1f}x" for peer, a in algo) + ")"
        lines.append(text)
    return lines


def gpu_layout_aims(rows):
    """GPU epochs at no less than 0.7x the CPU epochs' entry throughput; at
    100 k nodes the whole GPU layout under a quarter of sfdp's time with a
    neighbourhood preservation within 0.02 of the CPU path's."""
    lines = []
    first = {}
    for r in rows:
        if r.family == "gpu_layout":
            first.setdefault(r.work, r)
    for work, gpu in first.items():
        if not work.endswith(", gpu)"):
            continue
        cpu = first.get(work[: -len(", gpu)")] + ", cpu)")
        if cpu is None:
            continue
        g, c = epoch_rate(gpu.ours), epoch_rate(cpu.ours)
        measured = g is not None and c is not None
        lines.append(f"- {work}: epochs at least 0.7x the CPU epochs' entry throughput: "
                     f"{verdict(measured and g >= 0.7 * c, measured)}" + (f" ({g / c:.2f}x)" if measured else ""))
        if "rgg-100k " in work:
            sfdp = next((r for r in rows if r.work == work and r.peer.startswith("Graphviz sfdp")), None)
            timed = sfdp is not None and sfdp.timed() and cpu.np_ours not in ("", "-") \
                and gpu.np_ours not in ("", "-")
            ok = timed and sfdp.time_ratio() > 4 and abs(float(gpu.np_ours) - float(cpu.np_ours)) <= 0.02
            lines.append(f"- {work}: under a quarter of sfdp's time, neighbourhood preservation within 0.02 of "
                         f"the CPU path's: {verdict(ok, timed)}")
    return lines


def main():
    args = sys.argv[1:]
    if args and args[0] == "--median":
        print(median(args[1:]))
        return
    opts = {}
    while args:
        key = args.pop(0).lstrip("-")
        opts[key] = args.pop(0)
    rows = [Row(line) for line in open(opts["rows"], encoding="utf-8") if line.strip()]
    print(f"# orbel-graph beside peers, scale {opts.get('scale', '?')}")
    print()
    print(f"- started {opts.get('started', '?')} on {os.cpu_count()} cores; binary {opts.get('bin', '?')}")
    print(f"- load average (1, 5, 15 min) at start: {opts.get('load-start', '?')}; at end: {opts.get('load-end', '?')}")
    print(f"- whole processes; median of {opts.get('repeat', '1')} run(s) each; limit {opts.get('timeout', '?')} s "
          "per process; ratios are peer / ours (above 1: ours faster or smaller)")
    print("- NP: neighbourhood preservation (mean Jaccard of graph neighbours and k nearest layout neighbours, "
          "k = degree; 1 is best); in the analyses rows these columns hold Leiden's modularity (Q)")
    print()
    print_table(rows)
    print_aims(rows)


if __name__ == "__main__":
    main()
