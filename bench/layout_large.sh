#!/bin/bash
# Every layout algorithm on the generator's graphs (three edges per node),
# first on the bare bundle, then with weak components and Leiden communities
# stored beside it (community-first needs the communities, so its first run
# has them only). A run passes when the layout command exits 0 and the bundle
# still verifies; one line per run: nodes, algorithm, what was stored, ok or
# the exit status.
#
#   bench/layout_large.sh ORBEL_GRAPH WORK_DIR [--epochs N] NODES...
#
# --epochs bounds SNAP-tFDP and graph NE (what this checks is the run through
# every component and the packing, not their convergence). Exits 1 when any
# run failed. Bundles in WORK_DIR are replaced.
set -uo pipefail

graph=$1
work=$2
shift 2
epochs=()
if [ "${1:-}" = "--epochs" ]; then
  epochs=(--epochs "$2")
  shift 2
fi
[ $# -gt 0 ] || { echo "layout_large.sh: no node counts" >&2; exit 2; }
mkdir -p "$work"
failed=0

run() {  # run NODES LABEL STORED ARGS...
  local n=$1 label=$2 stored=$3
  shift 3
  local log="$work/$n-$label-$stored.log"
  "$graph" layout "$work/g$n" "$@" >"$log" 2>&1
  local status=$?
  if [ "$status" -eq 0 ] && ! "$graph" verify "$work/g$n" >>"$log" 2>&1; then status=verify; fi
  if [ "$status" = 0 ]; then
    printf '%-9s %-16s %-12s ok\n' "$n" "$label" "$stored"
  else
    printf '%-9s %-16s %-12s FAILED (%s), see %s\n' "$n" "$label" "$stored" "$status" "$log"
    failed=1
  fi
}

for n in "$@"; do
  if ! "$graph" generate --nodes "$n" --edges $((3 * n)) --out "$work/g$n" --force >"$work/$n-generate.log" 2>&1; then
    echo "layout_large.sh: generate $n failed, see $work/$n-generate.log" >&2
    exit 1
  fi
  for algorithm in multilevel snap-tfdp graph-ne; do
    extra=()
    [ "$algorithm" = multilevel ] || extra=("${epochs[@]}")
    run "$n" "$algorithm" none --algorithm "$algorithm" "${extra[@]}"
  done
  for only in leiden wcc; do
    "$graph" analyze "$work/g$n" --only "$only" >"$work/$n-$only.log" 2>&1 || {
      echo "layout_large.sh: analyze --only $only on $n nodes failed, see $work/$n-$only.log" >&2
      exit 1
    }
    [ "$only" = leiden ] && run "$n" community-first leiden --algorithm community-first
  done
  for algorithm in multilevel snap-tfdp graph-ne community-first; do
    extra=()
    case "$algorithm" in snap-tfdp | graph-ne) extra=("${epochs[@]}") ;; esac
    run "$n" "$algorithm" leiden+wcc --algorithm "$algorithm" "${extra[@]}"
  done
done
exit "$failed"
