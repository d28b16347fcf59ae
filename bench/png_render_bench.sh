#!/bin/bash
# PNG output beside its peers, on one random geometric graph, as whole
# processes (bench/harness/measure.py) in one run:
#   - `orbel-graph snapshot --edges --size 2048` (CPU raster) beside
#     graph-tool's graph_draw writing a 2048 x 2048 PNG of the same graph and
#     positions with points and one-pixel edges (aim: at least 10x faster);
#   - `orbel-graph render --out map.png` at 2560 x 1440 on the GPU beside
#     rsvg-convert rasterising the SVG that `render` writes for the same view
#     and canvas (aim: at least 3x faster);
#   - then png_encode_bench on a 4096 x 4096 frame of a real render of the
#     same bundle, beside Pillow at compress_level 6 (MB/s and file size).
#
#   bench/png_render_bench.sh BUILD_DIR WORK_DIR [NODES]   (default 1000000: about 3 M edges)
#
# Environment: PNG_BENCH_TIMEOUT seconds per process (default 3600).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$2
n=${3:-1000000}
graph=$build/orbel-graph
py=/usr/bin/python3
timeout=${PNG_BENCH_TIMEOUT:-3600}
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
rows=$work/rows.tsv
: > "$rows"

run() {
  local name=$1
  shift
  echo "[png-bench] $name" >&2
  local line
  line=$("$py" "$here/harness/measure.py" --timeout "$timeout" --log "$work/logs/$name.log" -- "$@")
  printf '%s\t%s\n' "$name" "${line#MEASURE }" >> "$rows"
}

in=$work/input-$n
if [ ! -d "$in/bundle" ]; then
  "$py" "$here/peers/render_peers.py" gen "$n" "$in" > /dev/null
  "$graph" import "$in/edges.csv" --out "$in/bundle" --force > "$work/logs/import.log" 2>&1
  "$graph" import-positions "$in/bundle" "$in/positions.csv" >> "$work/logs/import.log" 2>&1
  # graph-tool's input: the same positions and edges as arrays ("n<k>" is node k).
  "$py" - "$in" <<'PY'
import sys
import numpy as np
d = sys.argv[1]
pos = np.loadtxt(f"{d}/positions.csv", delimiter=",", skiprows=1, usecols=(1, 2), dtype=np.float32)
edges = np.loadtxt(f"{d}/edges.csv", delimiter=",", skiprows=1, dtype=str)
np.save(f"{d}/positions.npy", pos.reshape(-1))
np.save(f"{d}/edges.npy", np.char.lstrip(edges, "n").astype(np.uint32).reshape(-1))
PY
fi

run ours-snapshot "$graph" snapshot "$in/bundle" --out "$work/snapshot.png" --size 2048 --edges
run graph-tool-draw "$py" "$here/peers/render_graph_draw.py" "$in/positions.npy" "$in/edges.npy" 2048 2048 \
  "$work/graph-tool.png" 1
run ours-render-png "$graph" render "$in/bundle" --out "$work/map.png" --width 2560 --height 1440
"$graph" render "$in/bundle" --out "$work/map.svg" --width 2560 --height 1440 > "$work/logs/svg.log" 2>&1
run rsvg-convert rsvg-convert -w 2560 -h 1440 "$work/map.svg" -o "$work/rsvg.png"

# A real 4096 x 4096 frame for the encoder benchmark, as raw RGBA.
"$graph" render "$in/bundle" --out "$work/frame.png" --width 4096 --height 4096 > "$work/logs/frame.log" 2>&1
"$py" -c "from PIL import Image; import sys; open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())" \
  "$work/frame.png" "$work/frame.rgba"

"$py" - "$rows" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, measure = line.rstrip("\n").split("\t")
    parts = measure.split()
    rows[name] = {"status": parts[0], "wall": float(parts[1]), "cpu": float(parts[2]), "kib": int(parts[3])}
print("| row | status | wall s | CPU s | peak MiB |")
print("|---|---|---:|---:|---:|")
for name, r in rows.items():
    print(f"| {name} | {r['status']} | {r['wall']:.2f} | {r['cpu']:.2f} | {r['kib'] / 1024:.0f} |")
for ours, peer, aim in (("ours-snapshot", "graph-tool-draw", 10), ("ours-render-png", "rsvg-convert", 3)):
    a, b = rows.get(ours), rows.get(peer)
    if a and b and a["status"] == b["status"] == "ok":
        print(f"{peer} / {ours} wall = {b['wall'] / a['wall']:.1f}x (aim: at least {aim}x)")
    else:
        print(f"{ours} vs {peer}: no ratio (a row failed)")
PY
PNG_BENCH_SIZE=4096 "$build/bench/png_encode_bench" "$work"
