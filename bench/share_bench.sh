#!/bin/bash
# `orbel-graph share --scope all` beside networkx writing the same nodes and
# edges as a web viewer's JSON, and coreutils `base64` encoding as many bytes
# as our encoding step, all timed as whole processes (bench/harness/measure.py)
# in one run.
#
#   bench/share_bench.sh BUILD_DIR WORK_DIR [NODES ...]   (default 2500000)
#
# Per NODES (about 3 x NODES edges, render_peers.py gen): the bundle is
# imported and its positions brought in (untimed); ours shares every
# ⌈NODES / 1,000,000⌉-th node with the default ceiling, networkx keeps the same
# nodes (peers/share_networkx.py), and base64 -w0 encodes a file of the bytes
# our typed arrays hold (16 per node and 8 per edge written). Our row carries
# the seconds and peak memory after each step from the debug records.
# Prints wall time, CPU and peak memory per row and the ratios: networkx / ours
# (aim: at least 5x) and our encoding step / base64 (aim: at most 1.5x).
#
# Environment: SHARE_BENCH_TIMEOUT seconds per process (default 3600).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(2500000)
graph=$build/orbel-graph
py=/usr/bin/python3
timeout=${SHARE_BENCH_TIMEOUT:-3600}
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
rows=$work/rows.tsv
: > "$rows"

run() {
  local name=$1
  shift
  echo "[share-bench] $name" >&2
  local opts=()
  if [[ " $* " == *" -- "* ]]; then
    while [ "$1" != "--" ]; do opts+=("$1"); shift; done
    shift
  fi
  local line
  line=$("$py" "$here/harness/measure.py" --timeout "$timeout" --log "$work/logs/$name.log" "${opts[@]}" -- "$@")
  printf '%s\t%s\n' "$name" "${line#MEASURE }" >> "$rows"
}

steps=()
for step in open layout scene mapping packet gathering encoding json writing; do
  steps+=(--capture "${step}_s" "step $step ([0-9.]+)s" --capture "${step}_peak_mib" "step $step [0-9.]+s peak ([0-9]+) MiB")
done
steps+=(--capture nodes_written "\(([0-9]+) nodes, " --capture edges_written "nodes, ([0-9]+) edges")

for n in "${sizes[@]}"; do
  in=$work/input-$n
  "$py" "$here/peers/render_peers.py" gen "$n" "$in" > /dev/null
  rm -rf "$in/bundle"
  "$graph" import "$in/edges.csv" --out "$in/bundle" --force > "$work/logs/import-$n.log" 2>&1
  "$graph" import-positions "$in/bundle" "$in/positions.csv" >> "$work/logs/import-$n.log" 2>&1
  rm -rf "$work/share"
  run "ours-$n" "${steps[@]}" -- env ORBEL_LOG=orbel_cli::render=debug \
    "$graph" share "$in/bundle" --out "$work/share" --scope all
  stride=$(( (n + 999999) / 1000000 ))
  run "networkx-$n" "$py" "$here/peers/share_networkx.py" "$in" "$stride" "$work/networkx.js"
  rm -f "$work/networkx.js"
  # As many bytes as our four typed arrays: 16 per node, 8 per edge.
  read -r nodes edges < <(sed -nE 's/.*\(([0-9]+) nodes, ([0-9]+) edges.*/\1 \2/p' "$work/logs/ours-$n.log")
  head -c $(( 16 * nodes + 8 * edges )) /dev/urandom > "$work/raw.bin"
  run "base64-$n" sh -c "base64 -w0 '$work/raw.bin' > '$work/raw.b64'"
  rm -f "$work/raw.bin" "$work/raw.b64"
done

"$py" - "$rows" <<'PY'
import sys

rows = {}
for line in open(sys.argv[1]):
    name, measure = line.rstrip("\n").split("\t")
    parts = measure.split()
    extra = dict(p.split("=", 1) for p in parts[4:] if "=" in p)
    rows[name] = {"status": parts[0], "wall": float(parts[1]), "cpu": float(parts[2]), "kib": int(parts[3]),
                  "extra": extra}
print("| row | status | wall s | CPU s | peak MiB | notes |")
print("|---|---|---:|---:|---:|---|")
for name, r in rows.items():
    notes = " ".join(f"{k}={v}" for k, v in r["extra"].items())
    print(f"| {name} | {r['status']} | {r['wall']:.2f} | {r['cpu']:.2f} | {r['kib'] / 1024:.0f} | {notes} |")
for n in sorted({name.rsplit("-", 1)[1] for name in rows}, key=int):
    ours, nx, b64 = rows.get(f"ours-{n}"), rows.get(f"networkx-{n}"), rows.get(f"base64-{n}")
    if ours and nx and ours["status"] == "ok" and nx["status"] == "ok":
        print(f"{n} nodes: networkx / ours wall = {nx['wall'] / ours['wall']:.1f}x (aim: at least 5x); "
              f"peak memory ours / networkx = {ours['kib'] / nx['kib']:.2f}")
    if ours and b64 and "encoding_s" in ours["extra"] and b64["status"] == "ok" and b64["wall"] > 0:
        print(f"{n} nodes: our encoding step / base64 = {float(ours['extra']['encoding_s']) / b64['wall']:.2f}x "
              f"(aim: at most 1.5x)")
PY
