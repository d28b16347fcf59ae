#!/bin/bash
# `orbel-graph render` to SVG beside graph-tool's graph_draw and Graphviz's
# `neato -n2 -Tsvg`, all drawing the same random geometric graph at the same
# positions, timed as whole processes (bench/harness/measure.py) in one run.
#
#   bench/render_bench.sh BUILD_DIR WORK_DIR [NODES ...]   (default 100000 1000000)
#
# Per NODES (about 3 x NODES edges): the input is written by
# peers/render_peers.py, imported and its positions brought in by
# import-positions (untimed), then ours renders at the default budgets and the
# full budgets (every node and edge drawn), graph-tool draws with its loading
# timed apart, and neato draws the DOT file of the same positions. Our rows
# carry the seconds and the peak memory after each step (open, layout, scene,
# mapping, packet, writing) from the render's debug records.
# Prints wall time, CPU, peak memory and the SVG size per row, and the ratios
# of our whole render against the faster peer.
#
# Environment: RENDER_BENCH_TIMEOUT seconds per process (default 3600).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
graph=$build/orbel-graph
py=/usr/bin/python3
timeout=${RENDER_BENCH_TIMEOUT:-3600}
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
rows=$work/rows.tsv
: > "$rows"

run() {
  local name=$1 out=$2
  shift 2
  echo "[render-bench] $name" >&2
  rm -f "$out"
  local line
  local opts=()
  # Options of measure.py come before a "--" that the caller may give.
  if [[ " $* " == *" -- "* ]]; then
    while [ "$1" != "--" ]; do opts+=("$1"); shift; done
    shift
  fi
  line=$("$py" "$here/harness/measure.py" --timeout "$timeout" --log "$work/logs/$name.log" "${opts[@]}" -- "$@")
  local bytes=0
  [ -e "$out" ] && bytes=$(stat -c %s "$out")
  printf '%s\t%s\t%s\n' "$name" "$bytes" "${line#MEASURE }" >> "$rows"
  rm -f "$out"
}

# Our per-step seconds and peak memory after each step, from its debug records.
steps=()
for step in open layout scene mapping packet writing; do
  steps+=(--capture "${step}_s" "step $step ([0-9.]+)s" --capture "${step}_peak_mib" "step $step [0-9.]+s peak ([0-9]+) MiB")
done

for n in "${sizes[@]}"; do
  in=$work/input-$n
  "$py" "$here/peers/render_peers.py" gen "$n" "$in" > /dev/null
  rm -rf "$in/bundle"
  "$graph" import "$in/edges.csv" --out "$in/bundle" --force > "$work/logs/import-$n.log" 2>&1
  "$graph" import-positions "$in/bundle" "$in/positions.csv" >> "$work/logs/import-$n.log" 2>&1
  run "ours-$n" "$work/ours.svg" "${steps[@]}" -- env ORBEL_LOG=orbel_cli::render=debug \
    "$graph" render "$in/bundle" --out "$work/ours.svg" --color in-degree
  run "ours-all-$n" "$work/ours.svg" "${steps[@]}" -- env ORBEL_LOG=orbel_cli::render=debug \
    "$graph" render "$in/bundle" --out "$work/ours.svg" --color in-degree \
    --node-budget 100000000 --edge-budget 100000000 --edge-fill 1000000
  run "graph-tool-$n" "$work/gt.svg" "$py" "$here/peers/render_peers.py" graph-tool "$in" "$work/gt.svg"
  run "neato-$n" "$work/neato.svg" neato -n2 -Tsvg "$in/graph.dot" -o "$work/neato.svg"
done

"$py" - "$rows" <<'PY'
import sys

rows = {}
for line in open(sys.argv[1]):
    name, nbytes, measure = line.rstrip("\n").split("\t")
    parts = measure.split()
    rows[name] = {"bytes": int(nbytes), "status": parts[0], "wall": float(parts[1]), "cpu": float(parts[2]),
                  "kib": int(parts[3]), "extra": " ".join(parts[4:])}
print("| row | status | wall s | CPU s | peak MiB | SVG MiB | notes |")
print("|---|---|---:|---:|---:|---:|---|")
for name, r in rows.items():
    print(f"| {name} | {r['status']} | {r['wall']:.2f} | {r['cpu']:.2f} | {r['kib'] / 1024:.0f} | "
          f"{r['bytes'] / 2**20:.1f} | {r['extra']} |")
sizes = sorted({name.rsplit("-", 1)[1] for name in rows})
for n in sizes:
    ours = rows.get(f"ours-{n}")
    peers = [rows[k] for k in (f"graph-tool-{n}", f"neato-{n}") if k in rows and rows[k]["status"] == "ok"]
    if not ours or ours["status"] != "ok" or not peers:
        print(f"{n} nodes: no ratio (ours or every peer failed)")
        continue
    best = min(peers, key=lambda r: r["wall"])
    print(f"{n} nodes: faster peer / ours wall = {best['wall'] / ours['wall']:.1f}x (aim: at least 5x); "
          f"peak memory ours / lowest peer = {ours['kib'] / min(p['kib'] for p in peers):.2f} (aim: below 1)")
PY
