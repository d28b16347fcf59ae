#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz: the modules they need under the
# address and undefined-behaviour sanitizers with edge coverage) and runs one
# target or all of them for SECONDS each, at most FUZZ_JOBS (3) at once,
# nice'd. The engine is LLVM's libFuzzer when clang is installed (its archive
# is linked into the g++ build), else the driver in fuzz/driver;
# FUZZ_ENGINE=driver picks the latter.
#
#   scripts/fuzz.sh                 every target, 60 s each
#   scripts/fuzz.sh graphml 1800    one target, half an hour
#   scripts/fuzz.sh gml,pajek 300   a list of targets
#   scripts/fuzz.sh all 10          the smoke run
#   scripts/fuzz.sh all 1800        the long run (half an hour per target)
#   FUZZ_JOBS=6 scripts/fuzz.sh all 1800   the same, six at once
#
# Working corpora grow in build-fuzz/corpus/<target> (seeded from
# fuzz/corpus/<target> and the test data fuzz/seeds.txt names); crash-<hash> and timeout-<hash>
# inputs go to build-fuzz/artifacts/<target>/. Replay one with
#   build-fuzz/fuzz/fuzz_<target> build-fuzz/artifacts/<target>/crash-...
# The exit status is 1 when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
target=${1:-all}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-3}
build=${FUZZ_BUILD:-build-fuzz}

all_targets=(json manifest arrow_ipc parquet graphml gexf gml pajek edge_list edge_list_sniff node_link table_set jsonl import_pieces
  control_frame script composition saved_view csv_records layout_slot import_positions preview view_file edge_list_gzip
  preview_gzip result_store prefs embedding_store control_journal profile preset hnsw_dump)

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/orbel-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=1
# -O1 with line tables: the sanitizer build compiles about twice as fast as
# -O2 -g, and reports still name files and lines.
if [[ ! -f $build/build.ninja || -n ${FUZZ_ENGINE:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBEL_FUZZ=ON \
    -DORBEL_BUILD_TESTS=OFF -DORBEL_BUILD_BENCH=OFF -DORBEL_WERROR=ON "-DORBEL_FUZZ_ENGINE=${FUZZ_ENGINE:-auto}" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
fi
engine=$(cat "$build/fuzz/engine.txt" 2>/dev/null || echo driver)
echo "fuzz engine: $engine"
if [[ $target == all ]]; then
  targets=("${all_targets[@]}")
  build_targets=(fuzz_all)
else
  IFS=, read -r -a targets <<<"$target"
  build_targets=("${targets[@]/#/fuzz_}")
fi
# FUZZ_SKIP_BUILD=1 runs the targets as built (while another build runs).
[[ ${FUZZ_SKIP_BUILD:-0} == 1 ]] || cmake --build "$build" --parallel "${FUZZ_BUILD_JOBS:-3}" --target "${build_targets[@]}"

# Test data each target starts from (beside the committed seeds) and its
# dictionary: fuzz/seeds.txt, shared with the smoke tests of the test build.
seeds_of() {
  local kind name path
  while read -r kind name path; do
    [[ $kind == seed && $name == "$1" ]] || continue
    # shellcheck disable=SC2086 # the path may be a glob
    ls $root/$path
  done <"$root/fuzz/seeds.txt"
}
dict_of() {
  local kind name path
  while read -r kind name path; do
    [[ $kind == dict && $name == "$1" ]] && echo "$root/$path"
  done <"$root/fuzz/seeds.txt"
  return 0
}

run_target() {
  local t=$1 corpus=$build/corpus/$1 artifacts=$build/artifacts/$1
  mkdir -p "$corpus" "$artifacts"
  [[ -d fuzz/corpus/$t ]] && cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  local f
  for f in $(seeds_of "$t" 2>/dev/null || true); do cp -n "$f" "$corpus/data-$(basename "$f")"; done
  local dict=()
  [[ -n $(dict_of "$t") ]] && dict=("-dict=$(dict_of "$t")")
  # One pool thread: the import targets start a pool per input, and the
  # sanitizers make thread starts dear.
  local extra=()
  [[ $engine == libfuzzer ]] && extra=(-print_final_stats=1 -rss_limit_mb=4096)
  ORBEL_THREADS=${ORBEL_THREADS:-1} nice -n 10 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$artifacts/" \
    "${extra[@]}" "${dict[@]}" "$corpus" >"$build/fuzz-$t.log" 2>&1
}

# One line per target: runs, speed, features (edge-count buckets) and corpus.
summary_of() {
  local log=$1
  if [[ $engine == libfuzzer ]]; then
    grep -q "^Done [0-9]* runs" "$log" || return 0
    local last runs speed
    last=$(grep -E "^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)" "$log" | tail -1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "$runs runs, $speed exec/s, features $(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last"), corpus $(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$last"), peak rss $(sed -n 's/^stat::peak_rss_mb: *//p' "$log") MB"
  else
    local line
    line=$(grep -h "==fuzz== done" "$log" || true)
    [[ -n $line ]] && echo "${line#==fuzz== }"
  fi
}

# Inputs the engine saved: crashes, timeouts, and libFuzzer's out-of-memory
# and leak reports.
has_artifacts() {
  local kind
  for kind in crash timeout oom leak; do
    compgen -G "$1/$kind-*" >/dev/null && return 0
  done
  return 1
}

failed=0
running=0
declare -A pids
for t in "${targets[@]}"; do
  run_target "$t" &
  pids[$t]=$!
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
for t in "${targets[@]}"; do
  line=$(summary_of "$build/fuzz-$t.log")
  if [[ -z $line ]] || has_artifacts "$build/artifacts/$t"; then
    echo "$t: FAULT (see $build/fuzz-$t.log and $build/artifacts/$t/)"
    failed=1
  else
    echo "$t: $line"
  fi
done
exit $failed
