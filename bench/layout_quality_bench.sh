#!/bin/bash
# layout-quality with its default options (and the silhouette of a Leiden
# partition) on random geometric graphs of mean degree 10, laid out once,
# beside the Python references of bench/peers/quality_peers.py run in the
# same benchmark on the same positions. Prints per metric our seconds (from
# the report), the reference's seconds and their ratio, and each process's
# wall time and peak resident memory.
#
#   bench/layout_quality_bench.sh BUILD_DIR WORK_DIR [NODES ...]   (default 100000 1000000)
#
# Inputs, bundles and layouts in WORK_DIR are kept and reused by later runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
graph=$build/orbel-graph
measure=("/usr/bin/python3" "$here/harness/measure.py")
mkdir -p "$work"

for n in "${sizes[@]}"; do
  dir=$work/rgg-$n
  /usr/bin/python3 "$here/harness/gen_inputs.py" rgg "$dir" "$n" 10
  if [ ! -f "$dir/bundle/manifest.json" ]; then
    "$graph" import "$dir/edges.txt" --out "$dir/bundle" --undirected --force >/dev/null 2>&1
  fi
  if [ ! -f "$dir/bundle/derived/layout/active.json" ]; then
    "$graph" layout "$dir/bundle" >/dev/null 2>&1
    "$graph" analyze "$dir/bundle" --only leiden >/dev/null 2>&1
  fi
  "$graph" export-positions "$dir/bundle" --out "$dir/positions.csv" >/dev/null 2>&1

  ours=$("${measure[@]}" --log "$dir/quality.log" -- "$graph" layout-quality "$dir/bundle" --partition leiden \
    --out "$dir/report.json")
  theirs=$("${measure[@]}" --log "$dir/peers.log" -- /usr/bin/python3 "$here/peers/quality_peers.py" \
    "$dir/edges.txt" "$dir/positions.csv")

  /usr/bin/python3 - "$n" "$dir/report.json" "$dir/peers.log" "$ours" "$theirs" <<'PY'
import json, sys
n, report_path, peers_log, ours, theirs = sys.argv[1:]
report = json.load(open(report_path))
peer = {}
for line in open(peers_log):
    parts = line.split()
    if len(parts) == 3 and parts[0] in ("METRIC", "VALUE"):
        peer[(parts[0], parts[1])] = parts[2]
print(f"== random geometric graph, {int(n):,} nodes")
print(f"{'metric':<12} {'ours s':>9} {'python s':>9} {'python/ours':>12}  values (ours | python)")
rows = [("np", "quality", "np"), ("global", "global", "global"), ("trust", "trust", None),
        ("leaves", "leaves", None), ("silhouette", "silhouette", "silhouette")]
for name, key, peer_key in rows:
    ours_s = report.get(key, {}).get("seconds")
    their_s = float(peer[("METRIC", peer_key)]) if peer_key and ("METRIC", peer_key) in peer else None
    ratio = f"{their_s / ours_s:12.1f}" if ours_s and their_s is not None else f"{'-':>12}"
    if name == "np":
        q = report["quality"]["np"]
        vals = f"NP1 {q[0]['mean']} NP2 {q[1]['mean']} | {peer.get(('VALUE', 'np1'))} {peer.get(('VALUE', 'np2'))}"
    elif name == "global":
        vals = f"spearman {report['global']['spearman']} | {peer.get(('VALUE', 'spearman'))}"
    elif name == "silhouette":
        vals = f"mean {report['silhouette']['mean']} (Leiden groups) | {peer.get(('VALUE', 'silhouette'))} (grid groups)"
    else:
        vals = ""
    their_txt = f"{their_s:9.3f}" if their_s is not None else f"{'-':>9}"
    print(f"{name:<12} {ours_s:9.3f} {their_txt} {ratio}  {vals}")
if ("METRIC", "np_graph") in peer:
    print(f"(python: building the networkx graph took {float(peer[('METRIC', 'np_graph')]):.3f} s more)")
print(f"orbel-graph layout-quality: {ours}")
print(f"python references:          {theirs}")
PY
done
