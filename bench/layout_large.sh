#!/bin/bash
# Every layout algorithm on the generator's graphs (three edges per node),
# first on the bare bundle, then with weak components and Leiden communities
# stored beside it (community-first needs the communities, so its first run
# has them only). Then the packing's heavy case: a giant beside nine times
# as many isolated nodes (the generator's `isolates` shape), laid out by
# multilevel and graph NE and each drawn by the default render in PNG and
# SVG. A run passes when the layout command exits 0 and the bundle still
# verifies (a render: when it exits 0 and writes its picture); one line per
# run: nodes, algorithm, what was stored, ok (with "shrunk alike" where the
# layout's status says the packing drew every component smaller alike) or
# the exit status.
#
#   bench/layout_large.sh ORBEL_GRAPH WORK_DIR [--epochs N] NODES[:ALGORITHM,...]...
#
# --epochs bounds SNAP-tFDP and graph NE (what this checks is the run through
# every component and the packing, not their convergence). A node count with
# a list runs only those algorithms on that size's generated graph (the
# analyses are stored all the same, and the packing's heavy case runs in
# full), e.g. `300000:snap-tfdp,graph-ne`. Exits 1 when any run failed.
# Bundles in WORK_DIR are replaced.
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

# render_run NODES LABEL BUNDLE: the default render of the bundle's active
# layout to PNG and SVG.
render_run() {
  local n=$1 label=$2 bundle=$3 status=0 ext
  local log="$work/$n-$label-render.log"
  : >"$log"
  for ext in png svg; do
    rm -f "$work/$n-$label.$ext"
    "$graph" render "$bundle" --out "$work/$n-$label.$ext" >>"$log" 2>&1 || status=$?
    [ "$status" = 0 ] && [ ! -s "$work/$n-$label.$ext" ] && status=missing
  done
  if [ "$status" = 0 ]; then
    printf '%-9s %-16s %-12s ok\n' "$n" "$label" "render"
  else
    printf '%-9s %-16s %-12s FAILED (%s), see %s\n' "$n" "$label" "render" "$status" "$log"
    failed=1
  fi
}

# wanted ALGORITHM: whether this size runs it.
wanted() {
  [ -z "$only_algorithms" ] || [[ ",$only_algorithms," == *",$1,"* ]]
}

for spec in "$@"; do
  n=${spec%%:*}
  only_algorithms=
  [ "$spec" = "$n" ] || only_algorithms=${spec#*:}
  if ! "$graph" generate --nodes "$n" --edges $((3 * n)) --out "$work/g$n" --force >"$work/$n-generate.log" 2>&1; then
    echo "layout_large.sh: generate $n failed, see $work/$n-generate.log" >&2
    exit 1
  fi
  for algorithm in multilevel snap-tfdp graph-ne; do
    wanted "$algorithm" || continue
    extra=()
    [ "$algorithm" = multilevel ] || extra=("${epochs[@]}")
    run "$n" "$algorithm" none --algorithm "$algorithm" "${extra[@]}"
  done
  for only in leiden wcc; do
    "$graph" analyze "$work/g$n" --only "$only" >"$work/$n-$only.log" 2>&1 || {
      echo "layout_large.sh: analyze --only $only on $n nodes failed, see $work/$n-$only.log" >&2
      exit 1
    }
    [ "$only" = leiden ] && wanted community-first && run "$n" community-first leiden --algorithm community-first
  done
  for algorithm in multilevel snap-tfdp graph-ne community-first; do
    wanted "$algorithm" || continue
    extra=()
    case "$algorithm" in snap-tfdp | graph-ne) extra=("${epochs[@]}") ;; esac
    run "$n" "$algorithm" leiden+wcc --algorithm "$algorithm" "${extra[@]}"
  done
  wanted community-first && render_run "$n" community-first "$work/g$n"

  if ! "$graph" generate --topology isolates --nodes "$n" --edges $((3 * n)) --out "$work/i$n" --force \
    >"$work/$n-isolates-generate.log" 2>&1; then
    echo "layout_large.sh: generate --topology isolates $n failed, see $work/$n-isolates-generate.log" >&2
    exit 1
  fi
  for algorithm in multilevel graph-ne; do
    extra=()
    [ "$algorithm" = multilevel ] || extra=("${epochs[@]}")
    log="$work/$n-isolates-$algorithm.log"
    if "$graph" layout "$work/i$n" --algorithm "$algorithm" "${extra[@]}" >"$log" 2>&1 &&
      "$graph" verify "$work/i$n" >>"$log" 2>&1; then
      printf '%-9s %-16s %-12s ok%s\n' "$n" "$algorithm" isolates \
        "$(grep -q 'shrunk alike' "$log" && echo ' (shrunk alike)')"
      render_run "$n" "isolates-$algorithm" "$work/i$n"
    else
      printf '%-9s %-16s %-12s FAILED, see %s\n' "$n" "$algorithm" isolates "$log"
      failed=1
    fi
  done
done
exit "$failed"
