#!/bin/bash
# `orbel-graph generate` beside igraph's generators, networkx's writers and
# `dd`, all timed as whole processes (bench/harness/measure.py) in one run.
#
#   bench/generate_bench.sh BUILD_DIR WORK_DIR [EDGES ...]   (default 10000000)
#
# Per EDGES (nodes = EDGES / 10): ours for the mixed and sbm topologies as a
# bundle, CSV and node-link, at ORBEL_THREADS=1 and at all threads; igraph's
# Erdos_Renyi(n, m=EDGES), Barabasi(n, 10) and SBM of n nodes in n/1000 blocks
# with about EDGES edges; networkx's write_edgelist (",", with attributes) and
# node_link_data + json.dump of the generated mixed CSV's edges (loaded
# untimed; the writer's seconds alone are compared); dd writing the size of
# that CSV (nodes.csv + edges.csv) with fsync, the disk bound.
# Prints one table (wall, CPU, peak memory, edges/s) and the ratios.
#
# Environment: GEN_BENCH_TIMEOUT seconds per process (default 3600);
# GEN_BENCH_NX_EDGES caps the edges networkx loads (default 10000000: its
# graph of 10^7 edges with attributes needs roughly 10-15 GB).
# Outputs are removed after each measurement; WORK_DIR needs free space of
# about three times the CSV (about 2.5 GB per 10^7 edges).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000000)
graph=$build/orbel-graph
py=/usr/bin/python3
timeout=${GEN_BENCH_TIMEOUT:-3600}
nx_cap=${GEN_BENCH_NX_EDGES:-10000000}
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)
rows=$work/rows.tsv
: > "$rows"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# run NAME EDGES BYTES_PATH CMD...: one measured process; a row
# "name edges bytes measure" (bytes: size of BYTES_PATH after the run, or 0).
run() {
  local name=$1 edges=$2 out=$3
  shift 3
  echo "[generate-bench] $name" >&2
  local line
  line=$("$py" "$here/harness/measure.py" --timeout "$timeout" --log "$work/logs/$name.log" -- "$@")
  local bytes=0
  [ -n "$out" ] && [ -e "$out" ] && bytes=$(du -sb "$out" | cut -f1)
  printf '%s\t%s\t%s\t%s\n' "$name" "$edges" "$bytes" "${line#MEASURE }" >> "$rows"
}

for m in "${sizes[@]}"; do
  n=$((m / 10))
  csv_keep=$work/kept-mixed-csv-$m
  for topo in mixed sbm; do
    for fmt in bundle csv node-link; do
      for threads in 1 all; do
        out=$work/$topo-$fmt-$m
        rm -rf "$out"
        if [ "$threads" = 1 ]; then envs=(env ORBEL_THREADS=1); else envs=(env -u ORBEL_THREADS); fi
        run "ours-$topo-$fmt-t$threads-$m" "$m" "$out" "${envs[@]}" "$graph" generate --topology "$topo" \
          --nodes "$n" --edges "$m" --format "$fmt" --out "$out" --force
        if [ "$topo/$fmt/$threads" = mixed/csv/all ]; then
          rm -rf "$csv_keep"
          mv "$out" "$csv_keep"
        else
          rm -rf "$out"
        fi
      done
    done
  done

  csv_bytes=$(($(stat -c %s "$csv_keep/nodes.csv") + $(stat -c %s "$csv_keep/edges.csv")))
  run "dd-$m" "$m" "" dd if=/dev/zero of="$work/dd.bin" bs=1M count=$(((csv_bytes + 1048575) / 1048576)) conv=fsync
  rm -f "$work/dd.bin"

  run "igraph-er-$m" "$m" "" "$py" "$here/peers/generate_peers.py" igraph-er "$n" "$m"
  run "igraph-ba-$m" "$m" "" "$py" "$here/peers/generate_peers.py" igraph-ba "$n" 10
  run "igraph-sbm-$m" "$m" "" "$py" "$here/peers/generate_peers.py" igraph-sbm "$n" $(((n + 999) / 1000)) "$m"

  limit=$((m < nx_cap ? m : nx_cap))
  run "nx-edgelist-$m" "$m" "$work/nx.csv" "$py" "$here/peers/generate_peers.py" nx-edgelist \
    "$csv_keep/edges.csv" "$limit" "$work/nx.csv"
  rm -f "$work/nx.csv"
  run "nx-nodelink-$m" "$m" "$work/nx.json" "$py" "$here/peers/generate_peers.py" nx-nodelink \
    "$csv_keep/edges.csv" "$limit" "$work/nx.json"
  rm -f "$work/nx.json"
  printf 'csv-bytes-%s\t%s\t%s\t-\n' "$m" "$m" "$csv_bytes" >> "$rows"
  rm -rf "$csv_keep"
done

"$py" - "$rows" "$load_start" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)" <<'PY'
import sys

rows_path, load_start, load_end, cores = sys.argv[1:]
rows, csv_bytes = {}, {}
for line in open(rows_path):
    name, edges, nbytes, measure = line.rstrip("\n").split("\t")
    if name.startswith("csv-bytes-"):
        csv_bytes[int(edges)] = int(nbytes)
        continue
    parts = measure.split()
    metrics = dict(p.split("=", 1) for p in parts[4:] if "=" in p)
    rows[name] = {"edges": int(edges), "bytes": int(nbytes), "status": parts[0], "wall": float(parts[1]),
                  "cpu": float(parts[2]), "kib": int(parts[3]), "metrics": metrics}


def ok(r):
    return r is not None and r["status"] == "ok"


def edges_of(name, r):
    # Peers report what they built or wrote; dd's "edges" are the CSV's.
    return int(r["metrics"].get("edges", r["edges"]))


def step_s(r):
    """The measured step alone for networkx (its load is untimed), else the whole process."""
    return float(r["metrics"].get("write_s", r["wall"]))


def rate(name):
    r = rows.get(name)
    return edges_of(name, r) / max(step_s(r), 1e-3) if ok(r) else None


print(f"# orbel-graph generate beside igraph, networkx and dd ({cores} cores)")
print(f"load average (1, 5, 15 min) at start: {load_start}; at end: {load_end}")
print("whole processes; networkx's edges/s counts its writer alone (the CSV load is untimed)\n")
head = ["work", "edges", "status", "wall s", "CPU s", "peak MiB", "output MB", "edges/s"]
print("| " + " | ".join(head) + " |")
print("|---|" + "---:|" * (len(head) - 1))
for name, r in rows.items():
    e = edges_of(name, r)
    cells = [name, f"{e:,}", r["status"], f"{r['wall']:.2f}", f"{r['cpu']:.2f}", f"{r['kib'] / 1024:.0f}",
             f"{r['bytes'] / 1e6:.0f}" if r["bytes"] else "-",
             f"{rate(name):,.0f}" if ok(r) else "-"]
    if "write_s" in r["metrics"]:
        cells[0] += f" (write {float(r['metrics']['write_s']):.2f} s)"
    print("| " + " | ".join(cells) + " |")

print("\nRatios (above 1: ours faster):")
for m in sorted({r["edges"] for r in rows.values()}):
    igraph = [(rate(f"igraph-{k}-{m}"), k) for k in ("er", "ba", "sbm") if rate(f"igraph-{k}-{m}")]
    best = max(igraph) if igraph else None
    print(f"- {m:,} edges")
    for topo in ("mixed", "sbm"):
        for fmt in ("bundle", "csv", "node-link"):
            one, full = rate(f"ours-{topo}-{fmt}-t1-{m}"), rate(f"ours-{topo}-{fmt}-tall-{m}")
            bits = []
            if full and best:
                bits.append(f"{full / best[0]:.1f}x igraph {best[1]} (fastest igraph generator; aim for the "
                            "edge list 20x on 8 cores)")
            if fmt == "csv" and full and rate(f"nx-edgelist-{m}"):
                bits.append(f"{full / rate(f'nx-edgelist-{m}'):.1f}x networkx write_edgelist (aim 10x)")
            if fmt == "node-link" and full and rate(f"nx-nodelink-{m}"):
                bits.append(f"{full / rate(f'nx-nodelink-{m}'):.1f}x networkx node_link_data+json.dump (aim 10x)")
            if one and full:
                bits.append(f"all threads {full / one:.1f}x one thread")
            print(f"  - {topo} {fmt}: " + ("; ".join(bits) if bits else "not measured"))
    ours_csv, dd = rows.get(f"ours-mixed-csv-tall-{m}"), rows.get(f"dd-{m}")
    if ok(ours_csv) and ok(dd):
        print(f"  - mixed csv wall / dd of its {csv_bytes.get(m, 0) / 1e6:.0f} MB: "
              f"{ours_csv['wall'] / max(dd['wall'], 1e-3):.2f} (aim: within 2)")
PY
