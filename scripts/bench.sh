#!/usr/bin/env bash
# Measures orbel-graph beside outside graph tools (peers) on the same inputs in
# the same run and prints one table: per piece of work our wall time, CPU time
# and peak memory, each peer's on the same input, and the ratios.
#
#   bash scripts/bench.sh [--scale small|full|huge] [--only FAMILIES] [--repeat N]
#                         [--timeout SECONDS] [--bin ORBEL_GRAPH] [--data DIR]
#
#   --scale    small: a few minutes, proves every row runs. full: the sizes the
#              performance aims name (10 M-edge lists, 1 M-edge graph files
#              and exports, 1 M nodes / 10 M edges of tables, 10 M-edge
#              components, layouts of 20 k, 100 k and 1 M nodes; every
#              scale also lays out small real networks, karate to power,
#              with polblogs and as-22july06 from full on). huge: full
#              plus the 100 M-edge rows and graph-tool's layout at 100 k nodes
#              (hours; ~10 GB of disk).
#   --only     comma-separated row families: edge_lists, import_scaling, graph_files, exports,
#              table_sets, components, layout, gpu_layout, analyses (default: all); leiden and
#              index run those rows of analyses alone
#   --repeat   runs of each pair; the table shows the medians (default 1)
#   --timeout  limit per process in seconds (default 300 / 900 / 3600 by scale)
#   --bin      an orbel-graph to measure (default: a Release build in
#              $ORBEL_BENCH_BUILD_DIR, default build-release/, built here)
#   --data     where inputs are generated and kept between runs
#              (default $ORBEL_BENCH_DATA or /tmp/orbel-bench, one folder per scale)
#
# Every program is timed as a whole process (bench/harness/measure.py): ours as
# `orbel-graph import`, `analyze --only wcc|scc|pagerank|...` and `layout` on a bundle
# prepared untimed, each peer as one Python process (bench/peers/, run with
# /usr/bin/python3) or `sfdp`. Ours runs right before each peer, so drift of a
# busy machine hits both sides of a ratio alike; ratios above 1 mean ours is
# faster or smaller. Layouts are scored by one scorer (bench/harness/np_score.py).
# Progress goes to stderr, the table to stdout; details (every command's
# output) stay in DIR/logs. Figures are evidence only from a quiet machine: the
# table shows the load average at start and end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
py=/usr/bin/python3
harness="$root/bench/harness"
peers="$root/bench/peers"

scale=small
only=all
repeat=1
timeout=
bin=
data_root="${ORBEL_BENCH_DATA:-/tmp/orbel-bench}"

while (($#)); do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --data) data_root=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

# Sizes per scale. Layout graphs are random geometric graphs given as
# "nodes:mean degree:peers[:peer time limit in seconds[:thread counts]]"
# (the rows without a thread count use every core; each listed count, e.g.
# "1,8", adds rows of both our layouts run with ORBEL_THREADS at that count,
# which give the parallel speed-up); layout networks are
# real networks of graph-tool's collection, each beside sfdp and graph-tool. sfdp's time grows
# faster than linearly (about 3 minutes at 100 k nodes), so at full scale it
# gets 5 minutes on the 1 M-node graph: a row reading ">300" says it did not
# finish in that time.
case "$scale" in
  small)
    el_edges=(200000); dist_edges=20000; gf_edges=50000; ts_nodes=20000; ts_edges=200000
    layout_graphs=("1000:10:sfdp,graph-tool" "5000:10:sfdp" "20000:6:sfdp::1,2")
    layout_networks=(karate lesmis football celegansneural netscience power)
    : "${timeout:=300}" ;;
  full)
    el_edges=(10000000); dist_edges=200000; gf_edges=1000000; ts_nodes=1000000; ts_edges=10000000
    layout_graphs=("20000:10:sfdp,graph-tool" "100000:10:sfdp" "1000000:6:sfdp:300:1,8")
    layout_networks=(karate lesmis football celegansneural netscience power polblogs as-22july06)
    : "${timeout:=900}" ;;
  huge)
    el_edges=(10000000 100000000); dist_edges=200000; gf_edges=1000000; ts_nodes=1000000; ts_edges=10000000
    layout_graphs=("20000:10:sfdp,graph-tool" "100000:10:sfdp,graph-tool" "1000000:6:sfdp::1,8")
    layout_networks=(karate lesmis football celegansneural netscience power polblogs as-22july06)
    : "${timeout:=3600}" ;;
  *) echo "bench.sh: --scale must be small, full or huge" >&2; exit 2 ;;
esac
# Threads of ours (and of graph-tool beside it) in the analyses rows.
many=$(nproc); ((many > 15)) && many=15

data="$data_root/$scale"
work="$data/work"
logs="$data/logs"
rows="$data/rows.tsv"
mkdir -p "$data" "$work" "$logs"
: > "$rows"
t0=$SECONDS

progress() { printf '[bench %3d:%02d] %s\n' $(((SECONDS - t0) / 60)) $(((SECONDS - t0) % 60)) "$*" >&2; }

# A count in short form for labels: 200000 -> 200k, 10000000 -> 10M.
short() {
  local n=$1
  if ((n >= 1000000 && n % 1000000 == 0)); then echo "$((n / 1000000))M"
  elif ((n >= 1000 && n % 1000 == 0)); then echo "$((n / 1000))k"
  else echo "$n"; fi
}

# --- setup -------------------------------------------------------------------

setup() {
  progress "installing peers and build dependencies"
  bash "$root/scripts/install-peers.sh" >&2
  if [[ -z "$bin" ]]; then
    bash "$root/scripts/install-deps.sh" >&2
    local build="${ORBEL_BENCH_BUILD_DIR:-$root/build-release}"
    progress "building orbel-graph (Release) in $build"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orbel-ccache}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORBEL_BUILD_TESTS=OFF >&2
    cmake --build "$build" --target orbel-graph >&2
    bin="$build/orbel-graph"
  fi
  [[ -x "$bin" ]] || { echo "bench.sh: $bin is not an executable" >&2; exit 1; }
  bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
}

# --- measuring ---------------------------------------------------------------

# measure NAME CMD... : runs CMD as one timed process, output to logs/NAME.log;
# sets `measured` to "status wall cpu peakKiB [key=value...]". The process is
# ended after $limit seconds (default: --timeout); the measure.py options in
# the array $capture (e.g. --capture KEY REGEX) are passed on.
measured=
capture=()
measure() {
  local name=$1; shift
  local line
  line=$("$py" "$harness/measure.py" --timeout "${limit:-$timeout}" --log "$logs/$name.log" "${capture[@]}" \
    -- "$@")
  measured=${line#MEASURE }
  progress "  $name: ${measured%% *} $(cut -d' ' -f2 <<<"$measured") s"
}

# The median of each field over the repeats (status: the first failure, if any).
median_of() { "$py" "$harness/table.py" --median "$@"; }

# run_named ARRAY_NAME LOG_NAME: measure with the command held in the array.
run_named() {
  local -n __cmd=$1
  measure "$2" "${__cmd[@]}"
}

# pair FAMILY PEER PEER_ARRAY WORK OURS_ARRAY [WORK OURS_ARRAY ...]
# Per repeat: each of ours in turn, then the peer, so machine drift hits both
# sides; then one table row per WORK beside the same peer measurement. The
# arrays are names of bash arrays holding the commands; the options in the
# array $ours_capture apply to ours.
ours_capture=()
pair() {
  local family=$1 peer=$2 peer_array=$3
  shift 3
  local works=() ours_arrays=()
  while (($#)); do works+=("$1"); ours_arrays+=("$2"); shift 2; done
  local ours_runs=() peer_runs=() r i tag
  for ((r = 1; r <= repeat; r++)); do
    for i in "${!works[@]}"; do
      progress "${works[i]} (ours, run $r/$repeat)"
      tag=${works[i]//[^A-Za-z0-9._-]/_}
      capture=("${ours_capture[@]}")
      run_named "${ours_arrays[i]}" "$tag.ours.$r"
      capture=()
      ours_runs[i]+="${measured}|"
    done
    progress "${works[0]} ($peer, run $r/$repeat)"
    tag=${works[0]//[^A-Za-z0-9._-]/_}.${peer//[^A-Za-z0-9._-]/_}
    limit=${peer_limit:-} run_named "$peer_array" "$tag.$r"
    peer_runs+=("$measured")
  done
  local peer_median runs
  peer_median=$(median_of "${peer_runs[@]}")
  for i in "${!works[@]}"; do
    IFS='|' read -r -a runs <<<"${ours_runs[i]%|}"
    printf '%s\t%s\t%s\t%s\t%s\t\t\n' "$family" "${works[i]}" "$(median_of "${runs[@]}")" "$peer" \
      "$peer_median" >> "$rows"
  done
}

# set_scores WORK OURS_NP PEER_NP: fills the quality columns of the last row
# of WORK.
set_scores() {
  "$py" - "$rows" "$@" <<'EOF_PY'
import sys
path, work, ours, peer = sys.argv[1:]
lines = open(path).read().splitlines()
for i in range(len(lines) - 1, -1, -1):
    cols = lines[i].split("\t")
    if cols[1] == work:
        cols[5], cols[6] = ours, peer
        lines[i] = "\t".join(cols)
        break
open(path, "w").write("\n".join(lines) + "\n")
EOF_PY
}

# np_of EDGES POSITIONS: prints the neighbourhood-preservation score.
np_of() {
  "$py" "$harness/np_score.py" "$1" "$2" | awk '$2 == "np" {print $3}'
}

# --- row families ------------------------------------------------------------
# One function per family; each generates its inputs (kept between runs),
# prepares untimed what ours needs, and calls `pair` per peer.

bench_edge_lists() {
  local edges ids gz file n
  for edges in "${el_edges[@]}"; do
    for ids in ints text; do
      n=$(short "$edges")
      file="$data/edge-lists/$ids-$n.txt"
      mkdir -p "$data/edge-lists"
      progress "generating $file"
      "$py" "$harness/gen_inputs.py" edge-list "$file" "$edges" "$ids"
      for gz in "" .gz; do
        local input="$file$gz" label="import edge list $ids-$n.txt$gz"
        local ours=("$bin" import "$input" --out "$work/edge-list.bundle" --force --directed --no-header)
        local igraph_mode=edgelist igraph_name="igraph Read_Edgelist"
        if [[ $ids == text ]]; then igraph_mode=ncol; igraph_name="igraph Read_Ncol"; fi
        local p_igraph=("$py" "$peers/edge_list_igraph.py" "$igraph_mode" "$input")
        local p_gt=("$py" "$peers/edge_list_graph_tool.py" "$ids" "$input")
        local p_pandas=("$py" "$peers/edge_list_pandas.py" "$input")
        pair edge_lists "$igraph_name" p_igraph "$label" ours
        pair edge_lists "graph-tool load_graph_from_csv" p_gt "$label" ours
        pair edge_lists "pandas read_csv (parse only)" p_pandas "$label" ours
      done
    done
  done
  rm -rf "$work/edge-list.bundle"
}

# The edge-list import against itself and the inflate alone: ours on the
# gzipped list beside `gzip -dc` to /dev/null, and ours at 8 threads beside
# one thread, at 15 beside 8 (the peer column holds the other run of ours, so
# the ratio is the speed-up).
bench_import_scaling() {
  local n file
  n=$(short "${el_edges[0]}")
  file="$data/edge-lists/ints-$n.txt"
  mkdir -p "$data/edge-lists"
  progress "generating $file"
  "$py" "$harness/gen_inputs.py" edge-list "$file" "${el_edges[0]}" ints
  local out=(--out "$work/scaling.bundle" --force --directed --no-header)
  local ours_gz=("$bin" import "$file.gz" "${out[@]}")
  local p_zcat=(sh -c 'gzip -dc "$1" > /dev/null' inflate "$file.gz")
  pair import_scaling "gzip -dc (inflate alone)" p_zcat "import edge list ints-$n.txt.gz" ours_gz
  local at1=(env ORBEL_THREADS=1 "$bin" import "$file" "${out[@]}")
  local at8=(env ORBEL_THREADS=8 "$bin" import "$file" "${out[@]}")
  local at15=(env ORBEL_THREADS=15 "$bin" import "$file" "${out[@]}")
  pair import_scaling "ours at 1 thread" at1 "import edge list ints-$n.txt at 8 threads" at8
  pair import_scaling "ours at 8 threads" at8 "import edge list ints-$n.txt at 15 threads" at15
  rm -rf "$work/scaling.bundle"
}

bench_graph_files() {
  local dir="$data/graph-files-$(short "$gf_edges")"
  progress "generating graph files in $dir"
  "$py" "$harness/gen_inputs.py" graph-files "$dir" "$gf_edges"
  local fmt file label
  for fmt in graphml gexf gml pajek; do
    file="$dir/g.$fmt"; [[ $fmt == pajek ]] && file="$dir/g.net"
    label="import $(basename "$file") ($(short "$gf_edges") edges)"
    local ours=("$bin" import "$file" --out "$work/graph-file.bundle" --force)
    case $fmt in
      graphml|gml|pajek)
        local p_igraph=("$py" "$peers/graph_files_igraph.py" "$fmt" "$file")
        local name=${fmt/graphml/GraphML}; name=${name/gml/GML}; name=${name/pajek/Pajek}
        pair graph_files "igraph Read_$name" p_igraph "$label" ours ;;
    esac
    case $fmt in
      graphml|gexf)
        local p_nx=("$py" "$peers/graph_files_networkx.py" "$fmt" "$file")
        pair graph_files "networkx read_$fmt" p_nx "$label" ours ;;
    esac
  done
  rm -rf "$work/graph-file.bundle"
}

# Writing a 1 M-edge graph with two node and two edge properties as GraphML
# and GEXF: ours from a bundle imported untimed, each peer from the same
# GraphML read untimed into its own graph (its algorithm_s is the write
# alone; ours is the time export reports, from opening the bundle on).
bench_exports() {
  local dir="$data/export-graph-$(short "$gf_edges")"
  progress "generating $dir/g.graphml"
  "$py" "$harness/gen_inputs.py" export-graph "$dir" "$gf_edges"
  local bundle="$work/export.bundle"
  progress "importing $dir/g.graphml for the export rows (untimed)"
  "$bin" import "$dir/g.graphml" --out "$bundle" --force > "$logs/exports-import.log" 2>&1
  local what="export $(short "$gf_edges") edges, 4 properties"
  local ours_graphml=("$bin" export "$bundle" --out "$work/export.graphml" --layout none --analyses none)
  local ours_gexf=("$bin" export "$bundle" --out "$work/export.gexf" --layout none --analyses none)
  local p_nx_graphml=("$py" "$peers/exports_writers.py" networkx-graphml "$dir/g.graphml" "$work/peer.graphml")
  local p_nx_gexf=("$py" "$peers/exports_writers.py" networkx-gexf "$dir/g.graphml" "$work/peer.gexf")
  local p_igraph=("$py" "$peers/exports_writers.py" igraph-graphml "$dir/g.graphml" "$work/peer.graphml")
  ours_capture=(--capture algorithm_s 'analysis columns\) in ([0-9.]+)s')
  pair exports "networkx write_graphml" p_nx_graphml "$what (GraphML)" ours_graphml
  pair exports "igraph write_graphml" p_igraph "$what (GraphML)" ours_graphml
  pair exports "networkx write_gexf" p_nx_gexf "$what (GEXF)" ours_gexf
  ours_capture=()
  rm -rf "$bundle" "$work"/export.* "$work"/peer.*
}

bench_table_sets() {
  local dir="$data/table-set-$(short "$ts_nodes")-$(short "$ts_edges")"
  progress "generating the table set in $dir"
  "$py" "$harness/gen_inputs.py" table-set "$dir" "$ts_nodes" "$ts_edges"
  local what="import table set $(short "$ts_nodes") nodes / $(short "$ts_edges") edges"
  local hash=("$bin" import "$dir/graph.json" --out "$work/table-set.bundle" --force --join hash)
  local external=("$bin" import "$dir/graph.json" --out "$work/table-set.bundle" --force --join external)
  local p=("$py" "$peers/table_set_pandas_igraph.py" "$dir")
  pair table_sets "pandas read_csv + igraph Graph.DataFrame" p "$what (--join hash)" hash \
    "$what (--join external)" external
  rm -rf "$work/table-set.bundle"
}

bench_components() {
  local edges file n bundle
  for edges in "${el_edges[@]}"; do
    n=$(short "$edges")
    file="$data/edge-lists/ints-$n.txt"
    mkdir -p "$data/edge-lists"
    "$py" "$harness/gen_inputs.py" edge-list "$file" "$edges" ints
    bundle="$work/components-$n.bundle"
    progress "importing $file for the component rows (untimed)"
    "$bin" import "$file" --out "$bundle" --force --directed --no-header > "$logs/components-import-$n.log" 2>&1
    local kind
    for kind in wcc scc; do
      local mode=weak; [[ $kind == scc ]] && mode=strong
      local ours=("$bin" analyze "$bundle" --only "$kind")
      # analyze prints the analysis's own seconds: "wcc   0.42s  status=...".
      ours_capture=(--capture algorithm_s "^$kind"'\s+([0-9.]+)s')
      local p_igraph=("$py" "$peers/components_igraph.py" "$mode" "$file")
      local p_gt=("$py" "$peers/components_graph_tool.py" "$mode" "$file")
      pair components "igraph connected_components($mode)" p_igraph "$kind on ints-$n.txt (directed)" ours
      pair components "graph-tool label_components" p_gt "$kind on ints-$n.txt (directed)" ours
    done
    ours_capture=()
    rm -rf "$bundle"
  done
}

# layout_graph SPEC: reads "nodes:degree:peers[:limit[:threads]]" into the
# caller's nodes, degree, list, peer_limit, thread_counts and n, and
# generates the random geometric graph into the caller's dir.
layout_graph() {
  IFS=: read -r nodes degree list peer_limit thread_counts <<<"$1"
  n=$(short "$nodes")
  dir="$data/rgg-$n-d$degree"
  progress "generating the random geometric graph in $dir"
  "$py" "$harness/gen_inputs.py" rgg "$dir" "$nodes" "$degree"
}

# layout_peer PEER OUT: sets the caller's name and array p to the layout
# peer's display name and command, which writes its positions to OUT.
layout_peer() {
  case $1 in
    sfdp) name="Graphviz sfdp -Tdot"; p=(sfdp -Tdot "$dir/graph.dot" -o "$2") ;;
    graph-tool) name="graph-tool sfdp_layout"; p=("$py" "$peers/layout_graph_tool.py" "$dir/edges.txt" "$nodes" "$2") ;;
    *) echo "bench.sh: unknown layout peer $1" >&2; exit 2 ;;
  esac
}

# layout_rows LABEL: the rows of one layout graph in the caller's dir (with
# nodes, list and thread_counts set): ours (default and multilevel) beside
# each peer, NP of both and of the peer in the quality columns; with thread
# counts, beside the first peer also both of ours at each count.
layout_rows() {
  local label=$1 tag=${1//[^A-Za-z0-9._-]/_}
  local bundle="$work/layout-$tag.bundle"
  progress "importing $dir/edges.txt for the layout rows (untimed)"
  "$bin" import "$dir/edges.txt" --out "$bundle" --force --undirected --no-header \
    > "$logs/layout-import-$tag.log" 2>&1
  # Ours: the default algorithm and the multilevel one, each in a slot of
  # its own so that both can be exported and scored.
  local w_default="layout $label (default)" w_multilevel="layout $label (multilevel)"
  local default=("$bin" layout "$bundle" --slot bench-default)
  local multilevel=("$bin" layout "$bundle" --slot bench-multilevel --algorithm multilevel)
  local np_default= np_multilevel= peer threads
  # The rows at fixed thread counts: their works, command arrays and slots.
  local threaded=() threaded_slots=()
  for threads in ${thread_counts//,/ }; do
    local -a "default_t$threads" "multilevel_t$threads"
    local -n cmd_ref="default_t$threads"
    cmd_ref=(env "ORBEL_THREADS=$threads" "$bin" layout "$bundle" --slot "bench-default-t$threads")
    unset -n cmd_ref
    local -n cmd_ref="multilevel_t$threads"
    cmd_ref=(env "ORBEL_THREADS=$threads" "$bin" layout "$bundle" --slot "bench-multilevel-t$threads" --algorithm multilevel)
    unset -n cmd_ref
    local count="$threads threads"
    ((threads == 1)) && count="1 thread"
    threaded+=("layout $label (default, $count)" "default_t$threads"
      "layout $label (multilevel, $count)" "multilevel_t$threads")
    threaded_slots+=("bench-default-t$threads" "bench-multilevel-t$threads")
  done
  for peer in ${list//,/ }; do
    local out="$work/$peer-$tag.pos" p name
    layout_peer "$peer" "$out"
    rm -f "$out"
    pair layout "$name" p "$w_default" default "$w_multilevel" multilevel "${threaded[@]}"
    if [[ -z "$np_default" ]]; then
      np_default=$(score_slot "$dir/edges.txt" "$bundle" bench-default)
      np_multilevel=$(score_slot "$dir/edges.txt" "$bundle" bench-multilevel)
    fi
    local np_peer=-
    [[ -s "$out" ]] && np_peer=$(np_of "$dir/edges.txt" "$out" || echo -)
    set_scores "$w_default" "$np_default" "$np_peer"
    set_scores "$w_multilevel" "$np_multilevel" "$np_peer"
    progress "  NP ours $np_default (default) $np_multilevel (multilevel), $name $np_peer"
    local k
    for k in "${!threaded_slots[@]}"; do
      local np_threaded
      np_threaded=$(score_slot "$dir/edges.txt" "$bundle" "${threaded_slots[k]}")
      set_scores "${threaded[2 * k]}" "$np_threaded" "$np_peer"
      progress "  NP ours $np_threaded (${threaded[2 * k]})"
    done
    threaded=() threaded_slots=()
  done
  rm -rf "$bundle"
}

bench_layout() {
  local spec nodes degree list dir n thread_counts
  for spec in "${layout_graphs[@]}"; do
    local peer_limit=
    layout_graph "$spec"
    layout_rows "rgg-$n deg $degree"
  done
  # Small real networks (graph-tool's collection; without graph-tool only
  # karate and lesmis, from networkx, and no graph-tool peer), where a
  # picture shows single nodes: the rows compare NP beside sfdp and
  # graph-tool on exactly the same edges.
  local name network_peers=sfdp
  "$py" -c 'import graph_tool' 2> /dev/null && network_peers=sfdp,graph-tool
  for name in "${layout_networks[@]}"; do
    local peer_limit=
    dir="$data/network-$name"
    progress "writing the $name network in $dir"
    if ! "$py" "$harness/gen_inputs.py" network "$dir" "$name" 2> "$logs/network-$name.log"; then
      progress "  $name skipped: $(tail -1 "$logs/network-$name.log")"
      continue
    fi
    nodes=$(< "$dir/nodes.txt")
    list=$network_peers thread_counts=
    layout_rows "$name"
  done
}

# GPU against CPU: graph-NE and SNAP-tFDP epochs and multilevel layouts on the
# layout rows' random geometric graphs, with --gpu (Mesa's llvmpipe on a
# machine without a GPU) and on the CPU, all six beside the same peers. The
# epochs' largest component goes to the GPU from 1,000 nodes, so every size
# runs there; multilevel levels from 10,000 nodes (the 20,000-node graph's
# largest component is a little smaller than the graph). Each run's
# epoch figures are read from the metadata it prints (multilevel prints
# none of them).
bench_gpu_layout() {
  local spec nodes degree list dir bundle n peer thread_counts
  for spec in "${layout_graphs[@]}"; do
    local peer_limit=
    layout_graph "$spec"
    bundle="$work/rgg-$n-gpu.bundle"
    progress "importing $dir/edges.txt for the GPU layout rows (untimed)"
    "$bin" import "$dir/edges.txt" --out "$bundle" --force --undirected --no-header \
      > "$logs/gpu-layout-import-$n.log" 2>&1
    local base="gpu-layout rgg-$n deg $degree"
    local ne_gpu=("$bin" layout "$bundle" --slot bench-ne-gpu --algorithm graph-ne --gpu --gpu-min-nodes 1000)
    local ne_cpu=("$bin" layout "$bundle" --slot bench-ne-cpu --algorithm graph-ne)
    local snap_gpu=("$bin" layout "$bundle" --slot bench-snap-gpu --algorithm snap-tfdp --gpu --gpu-min-nodes 1000)
    local snap_cpu=("$bin" layout "$bundle" --slot bench-snap-cpu --algorithm snap-tfdp)
    local ml_gpu=("$bin" layout "$bundle" --slot bench-ml-gpu --algorithm multilevel --gpu --gpu-min-nodes 10000)
    local ml_cpu=("$bin" layout "$bundle" --slot bench-ml-cpu --algorithm multilevel)
    # The run report ends with "final_step" and then "seconds": the epochs' own time.
    ours_capture=(--capture epochs '"epochs": ([0-9]+)' --capture entries '"entries": ([0-9]+)'
      --capture epochs_s '"final_step": [^\n]*\n\s*"seconds": ([0-9.eE+-]+)')
    local scored=
    for peer in ${list//,/ }; do
      local out="$work/$peer-$n-gpu.pos" p name
      layout_peer "$peer" "$out"
      rm -f "$out"
      pair gpu_layout "$name" p "$base (graph-ne, gpu)" ne_gpu "$base (graph-ne, cpu)" ne_cpu \
        "$base (snap-tfdp, gpu)" snap_gpu "$base (snap-tfdp, cpu)" snap_cpu \
        "$base (multilevel, gpu)" ml_gpu "$base (multilevel, cpu)" ml_cpu
      local np_peer=-
      [[ -s "$out" ]] && np_peer=$(np_of "$dir/edges.txt" "$out" || echo -)
      if [[ -z "$scored" ]]; then
        scored="$(score_slot "$dir/edges.txt" "$bundle" bench-ne-gpu) $(score_slot "$dir/edges.txt" "$bundle" bench-ne-cpu)"
        scored+=" $(score_slot "$dir/edges.txt" "$bundle" bench-snap-gpu) $(score_slot "$dir/edges.txt" "$bundle" bench-snap-cpu)"
        scored+=" $(score_slot "$dir/edges.txt" "$bundle" bench-ml-gpu) $(score_slot "$dir/edges.txt" "$bundle" bench-ml-cpu)"
      fi
      local s=($scored)
      set_scores "$base (graph-ne, gpu)" "${s[0]}" "$np_peer"
      set_scores "$base (graph-ne, cpu)" "${s[1]}" "$np_peer"
      set_scores "$base (snap-tfdp, gpu)" "${s[2]}" "$np_peer"
      set_scores "$base (snap-tfdp, cpu)" "${s[3]}" "$np_peer"
      set_scores "$base (multilevel, gpu)" "${s[4]}" "$np_peer"
      set_scores "$base (multilevel, cpu)" "${s[5]}" "$np_peer"
      progress "  NP graph-NE gpu ${s[0]} cpu ${s[1]}, SNAP-tFDP gpu ${s[2]} cpu ${s[3]}, multilevel gpu ${s[4]} cpu ${s[5]}, $name $np_peer"
    done
    ours_capture=()
    rm -rf "$bundle"
  done
}

# Analyses beside igraph and graph-tool. The rankings, triangles, cores and
# Leiden run on the skewed edge list of the component rows (10 M edges at
# full scale); closeness, harmonic centrality, betweenness and HyperBall on a
# smaller list of the same kind ($dist_edges edges: the peers' exact
# all-pairs searches finish within minutes there). PageRank walks the
# directed bundle, the others the undirected one. Ours runs at $many
# threads, and at one thread where the aims name one (PageRank,
# eigenvector, Leiden), beside graph-tool on as many OpenMP threads; igraph
# is single-threaded. Every row is a whole process; the note's "algorithm
# alone" figures are each side's own report of the kernel (ours: the
# seconds `analyze` stores in the result's meta.json, which it prints with
# two decimals only; a peer: the call alone, its graph loaded untimed), and
# the aims below the table are judged on them.
# Leiden rows carry modularity in the quality columns, leidenalg's the best
# of seeds 1-5.
bench_analyses() {
  local n file dist_n dist_file
  n=$(short "${el_edges[0]}")
  file="$data/edge-lists/ints-$n.txt"
  dist_n=$(short "$dist_edges")
  dist_file="$data/edge-lists/ints-$dist_n.txt"
  mkdir -p "$data/edge-lists"
  "$py" "$harness/gen_inputs.py" edge-list "$file" "${el_edges[0]}" ints
  "$py" "$harness/gen_inputs.py" edge-list "$dist_file" "$dist_edges" ints
  local directed="$work/analyses-$n-directed.bundle" undirected="$work/analyses-$n.bundle"
  local dist="$work/analyses-$dist_n.bundle"
  progress "importing $file and $dist_file for the analyses rows (untimed)"
  "$bin" import "$file" --out "$directed" --force --directed --no-header > "$logs/analyses-import-d.log" 2>&1
  "$bin" import "$file" --out "$undirected" --force --undirected --no-header > "$logs/analyses-import-u.log" 2>&1
  "$bin" import "$dist_file" --out "$dist" --force --undirected --no-header > "$logs/analyses-import-dist.log" 2>&1

  analysis_rows pagerank "$directed" "$file" "pagerank on ints-$n (directed)" both
  analysis_rows eigenvector "$undirected" "$file" "eigenvector on ints-$n (undirected)" both
  analysis_rows clustering "$undirected" "$file" "clustering on ints-$n (undirected)" many
  analysis_rows cores "$undirected" "$file" "cores on ints-$n (undirected)" many
  analysis_rows closeness "$dist" "$dist_file" "closeness on ints-$dist_n (undirected)" many
  analysis_rows hyperball "$dist" "$dist_file" "harmonic (hyperball, exact) on ints-$dist_n (undirected)" many \
    method=exact
  analysis_rows betweenness "$dist" "$dist_file" "betweenness (sampled) on ints-$dist_n (undirected)" many
  analysis_rows hyperball "$dist" "$dist_file" "HyperBall on ints-$dist_n (undirected)" many method=hyperball

  leiden_rows "$undirected" "$file" "$n"
  index_rows
  rm -rf "$directed" "$undirected" "$dist"
}

# The Leiden and index rows of the analyses family alone.
bench_leiden() {
  local n file bundle
  n=$(short "${el_edges[0]}")
  file="$data/edge-lists/ints-$n.txt"
  bundle="$work/leiden-$n.bundle"
  mkdir -p "$data/edge-lists"
  "$py" "$harness/gen_inputs.py" edge-list "$file" "${el_edges[0]}" ints
  progress "importing $file for the Leiden rows (untimed)"
  "$bin" import "$file" --out "$bundle" --force --undirected --no-header > "$logs/leiden-import.log" 2>&1
  leiden_rows "$bundle" "$file" "$n"
  rm -rf "$bundle"
}
bench_index() { index_rows; }

# leiden_rows BUNDLE INPUT N: Leiden beside igraph's community_leiden and
# leidenalg's best of five seeds.
leiden_rows() {
  local undirected=$1 file=$2 n=$3
  local ours_many=(env "ORBEL_THREADS=$many" "$bin" analyze "$undirected" --only leiden)
  local ours_one=(env ORBEL_THREADS=1 "$bin" analyze "$undirected" --only leiden)
  local p_ig=("$py" "$peers/analyses_peers.py" igraph leiden "$file")
  local p_la=("$py" "$peers/analyses_peers.py" leidenalg leiden "$file")
  ours_capture=(--capture-file algorithm_s "$undirected/derived/analysis/leiden/meta.json" "$wall_seconds"
    --capture modularity 'modularity=([0-9.]+)')
  pair analyses "igraph community_leiden (2 iterations)" p_ig "leiden on ints-$n (undirected, $many threads)" \
    ours_many "leiden on ints-$n (undirected, 1 thread)" ours_one
  pair analyses "leidenalg (best of 5 seeds, 2 iterations)" p_la "leiden on ints-$n (undirected, $many threads)" \
    ours_many "leiden on ints-$n (undirected, 1 thread)" ours_one
  ours_capture=()
}

# The seconds of an analysis in its result's meta.json.
wall_seconds='"wall_seconds":\s*([0-9.eE+-]+)'

# analysis_rows KIND BUNDLE INPUT LABEL many|both [PARAM=VALUE...]: ours
# (`analyze --only KIND`) at $many threads and, with "both", at one thread,
# each beside igraph and beside graph-tool on as many OpenMP threads. The
# peers' kind for hyperball is exact harmonic centrality.
analysis_rows() {
  local kind=$1 bundle=$2 input=$3 label=$4 which=$5
  shift 5
  local params=() p
  for p in "$@"; do params+=(--param "$p"); done
  local peer_kind=$kind
  [[ $kind == hyperball ]] && peer_kind=harmonic
  local ours_many=(env "ORBEL_THREADS=$many" "$bin" analyze "$bundle" --only "$kind" "${params[@]}")
  local ours_one=(env ORBEL_THREADS=1 "$bin" analyze "$bundle" --only "$kind" "${params[@]}")
  # "pagerank on ints-10M (directed)" -> "pagerank on ints-10M (directed, 15 threads)"
  local w_many="${label%)}, $many threads)" w_one="${label%)}, 1 thread)"
  local p_ig=("$py" "$peers/analyses_peers.py" igraph "$peer_kind" "$input")
  local p_gt_many=(env "OMP_NUM_THREADS=$many" "$py" "$peers/analyses_peers.py" graph-tool "$peer_kind" "$input")
  local p_gt_one=(env OMP_NUM_THREADS=1 "$py" "$peers/analyses_peers.py" graph-tool "$peer_kind" "$input")
  # The analysis's own seconds: analyze prints them with two decimals
  # ("pagerank   0.42s  status=..."), too coarse beside a peer's tenths of a
  # second, and stores them in full in the result's meta.json.
  ours_capture=(--capture-file algorithm_s "$bundle/derived/analysis/$kind/meta.json" "$wall_seconds")
  if [[ $which == both ]]; then
    pair analyses "igraph $peer_kind" p_ig "$w_many" ours_many "$w_one" ours_one
    pair analyses "graph-tool $peer_kind ($many OpenMP threads)" p_gt_many "$w_many" ours_many
    pair analyses "graph-tool $peer_kind (1 OpenMP thread)" p_gt_one "$w_one" ours_one
  else
    pair analyses "igraph $peer_kind" p_ig "$w_many" ours_many
    pair analyses "graph-tool $peer_kind ($many OpenMP threads)" p_gt_many "$w_many" ours_many
  fi
  ours_capture=()
}

# score_slot EDGES BUNDLE SLOT: the score of a stored layout, or "-".
score_slot() {
  local csv="$work/positions-$3.csv"
  if "$bin" export-positions "$2" --out "$csv" --layout "$3" > "$logs/export-$3.log" 2>&1; then
    np_of "$1" "$csv" || echo -
  else
    echo -
  fi
}

# --- the similarity index ----------------------------------------------------

# index_rows [EDGE_LIST NODES]: FastRP (dim 64, hops 3) of a heavy-tailed
# graph computed untimed, then `orbel-graph index` at its defaults (M 16,
# ef 200) beside python3-hnswlib over the same rows with the same M, ef and
# thread count ($ORBEL_THREADS, else the caller's $many, else every core the
# run may use), each as a whole process, alternating. The graph is
# EDGE_LIST when given, else bench/gen_pareto_graph.py's (1 M nodes and
# 10 M edges from full on, 20 k and 200 k at small). The build alone is
# compared as algorithm_s: ours the seconds `index` reports (opened bundle
# to written dump), hnswlib's its build and save, both without reading the
# rows. The score columns hold recall@10 against the exact scan
# (bench/peers/hnsw_peers.py), ours through `similar --k 10` on the built
# index.
index_rows() {
  local nodes=1000000 edges=10000000 queries=100
  [[ $scale == small ]] && { nodes=20000; edges=200000; queries=50; }
  local file=${1:-} n
  if [[ -n $file ]]; then
    nodes=${2:?index_rows: the node count of $file}
  else
    file="$data/pareto-$(short "$nodes")-$(short "$edges").txt"
    progress "generating $file"
    "$py" "$root/bench/gen_pareto_graph.py" "$file" "$nodes" "$edges"
  fi
  n=$(short "$nodes")
  local bundle="$work/index-$n.bundle"
  progress "importing $file and computing FastRP for the index rows (untimed)"
  "$bin" import "$file" --out "$bundle" --force --undirected --no-header > "$logs/index-import-$n.log" 2>&1
  "$bin" analyze "$bundle" --only fastrp > "$logs/index-fastrp-$n.log" 2>&1
  local threads=${ORBEL_THREADS:-${many:-$(nproc)}}
  local what="index FastRP-64 of $(basename "$file") (M 16, ef 200, $threads threads; scores: recall@10)"
  local ours=("$bin" index "$bundle")
  local p=("$py" "$peers/hnsw_peers.py" build "$bundle/derived/index/fastrp" 16 200 "$threads" "$queries")
  ours_capture=(--capture algorithm_s 'indexed [0-9]+ nodes in ([0-9.]+)s')
  ORBEL_THREADS=$threads pair analyses "hnswlib Index.add_items" p "$what" ours
  ours_capture=()
  # The peer's recall comes with its last measurement; ours from the index
  # that ours' last run left in the bundle.
  local recall_peer recall_ours
  recall_peer=$(sed -n 's/.*recall10=\([0-9.]*\).*/\1/p' <<<"$measured")
  progress "recall@10 of ours through similar ($queries queries)"
  recall_ours=$("$py" "$peers/hnsw_peers.py" recall-ours "$bin" "$bundle" "$file" "$queries" \
    2> "$logs/index-recall-$n.log" | awk '$2 == "recall10" {print $3}')
  set_scores "$what" "${recall_ours:--}" "${recall_peer:--}"
  progress "  recall@10 ours ${recall_ours:--}, hnswlib ${recall_peer:--}"
  rm -rf "$bundle"
}

# --- run ---------------------------------------------------------------------

setup
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
families=(edge_lists import_scaling graph_files exports table_sets components layout gpu_layout analyses)
[[ $only != all ]] && IFS=, read -r -a families <<<"$only"
for f in "${families[@]}"; do
  declare -F "bench_$f" > /dev/null || { echo "bench.sh: no row family $f" >&2; exit 2; }
  progress "== $f"
  "bench_$f"
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
progress "done in $(((SECONDS - t0) / 60)) min"

"$py" "$harness/table.py" --rows "$rows" --scale "$scale" --bin "$bin" --started "$started" \
  --load-start "$load_start" --load-end "$load_end" --repeat "$repeat" --timeout "$timeout"
