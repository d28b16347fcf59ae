#!/usr/bin/env bash
# The fault suite (not part of the test command): kill -9 of import, analyze
# and layout at random moments, a full file system during import, and two
# writers to one bundle. After every fault the destination must be a complete
# bundle that `orbel-graph verify` passes, or absent; never half-written.
#
#   scripts/faults.sh               FAULT_RUNS (50) kills of each command
#   ORBEL_GRAPH=build/orbel-graph FAULT_EDGES=400000 scripts/faults.sh
# Exit status 1 when any check failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${ORBEL_GRAPH:-build/orbel-graph}")
runs=${FAULT_RUNS:-50}
edges=${FAULT_EDGES:-400000}
layout_edges=${FAULT_LAYOUT_EDGES:-20000}  # layout is far slower per edge
seed=${FAULT_SEED:-$RANDOM}
[[ -x $bin ]] || { echo "no orbel-graph at $bin (build it, or set ORBEL_GRAPH)"; exit 2; }
work=$(mktemp -d /tmp/orbel-faults.XXXXXX)
export ORBEL_LOCK_DIR=$work/locks
mkdir -p "$ORBEL_LOCK_DIR"
small=$work/small
cleanup() {
  mountpoint -q "$small" 2>/dev/null && umount "$small"
  rm -rf "$work"
}
trap cleanup EXIT
RANDOM=$seed
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A bundle is acceptable when absent, or when it verifies.
check_bundle() {
  local what=$1 bundle=$2
  [[ -e $bundle ]] || { absent=$((absent + 1)); return; }
  if ! "$bin" verify "$bundle" >"$work/verify.log" 2>&1; then
    fail "$what: $bundle is left and does not verify: $(tail -3 "$work/verify.log")"
    cp -r "$bundle" "$work/../orbel-faults-kept-$(date +%s)-$RANDOM" 2>/dev/null
    rm -rf "$bundle"
  fi
}

# Runs a command in the background and kills it with SIGKILL after a random
# delay in [0, limit) milliseconds; prints "killed" or "finished".
kill_at_random() {
  local limit_ms=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local delay=$((RANDOM * 32768 + RANDOM))
  delay=$((delay % limit_ms))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  if kill -9 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null
    echo killed
  else
    wait "$pid" 2>/dev/null
    echo finished
  fi
}

elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >"$work/timed.log" 2>&1 || { echo "command failed: $* : $(tail -3 "$work/timed.log")" >&2; return 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

echo "seed $seed, $runs runs of each command, $edges edges"
awk -v n="$edges" -v s="$seed" 'BEGIN { srand(s); m = int(n / 4); for (i = 0; i < n; i++) print int(rand() * m), int(rand() * m), rand() }' \
  >"$work/edges.txt"
head -n "$layout_edges" "$work/edges.txt" >"$work/layout-edges.txt"

# ---- kill -9 of import: into a fresh folder, and replacing a bundle ----------
import_ms=$(elapsed_ms "$bin" import "$work/edges.txt" --out "$work/base") || exit 1
echo "import takes ${import_ms} ms"
absent=0 killed=0
for ((i = 0; i < runs; i++)); do
  dest=$work/import-$((i % 2))
  if ((i % 2 == 1)); then
    rm -rf "$dest" && cp -r "$work/base" "$dest"
    r=$(kill_at_random $((import_ms * 5 / 4 + 1)) "$bin" import "$work/edges.txt" --out "$dest" --force)
  else
    rm -rf "$dest"
    r=$(kill_at_random $((import_ms * 5 / 4 + 1)) "$bin" import "$work/edges.txt" --out "$dest")
  fi
  [[ $r == killed ]] && killed=$((killed + 1))
  before=$absent
  check_bundle "import run $i ($r)" "$dest"
  if ((i % 2 == 1 && absent > before)); then
    fail "import run $i: replacing a bundle and killed, the old bundle is gone"
  fi
done
echo "import: $runs runs, $killed killed mid-run, $absent fresh destinations absent afterwards"
# The next write to a destination removes what killed runs staged beside it.
"$bin" import "$work/edges.txt" --out "$work/import-0" --force >/dev/null 2>&1 || fail "import after the kills (fresh destination)"
"$bin" import "$work/edges.txt" --out "$work/import-1" --force >/dev/null 2>&1 || fail "import after the kills (replacing)"
ours=(\( -name '.*.staging-*' -o -name '.orbel-import-*' -o -name '.*.orbel-tmp-*' -o -name '*.orbel-lock' \))
leftovers=$(find "$work" -maxdepth 1 "${ours[@]}" | wc -l)
((leftovers == 0)) || fail "import: $leftovers staging or scratch entries of killed runs left beside the destinations: $(find "$work" -maxdepth 1 "${ours[@]}" | head -3 | tr '\n' ' ')"

# ---- kill -9 of analyze and layout on a complete bundle ---------------------
"$bin" import "$work/layout-edges.txt" --out "$work/layout-base" >/dev/null 2>&1 || fail "the layout input does not import"
for cmd in analyze layout; do
  bundle=$work/$cmd-bundle
  base=$work/base
  [[ $cmd == layout ]] && base=$work/layout-base
  rm -rf "$bundle" && cp -r "$base" "$bundle"
  ms=$(elapsed_ms "$bin" "$cmd" "$bundle") || { fail "$cmd does not run on the base bundle"; continue; }
  echo "$cmd takes ${ms} ms"
  absent=0 killed=0
  for ((i = 0; i < runs; i++)); do
    r=$(kill_at_random $((ms * 5 / 4 + 1)) "$bin" "$cmd" "$bundle")
    [[ $r == killed ]] && killed=$((killed + 1))
    check_bundle "$cmd run $i ($r)" "$bundle"
    if [[ ! -e $bundle ]]; then
      fail "$cmd run $i: the bundle is gone"
      cp -r "$base" "$bundle"
    fi
  done
  # The writer lock of a killed process must not keep later writers out.
  "$bin" "$cmd" "$bundle" >"$work/after.log" 2>&1 || fail "$cmd after the kills: $(tail -3 "$work/after.log")"
  check_bundle "$cmd after the kills" "$bundle"
  # Taking the writer lock removed what the killed runs staged in the bundle.
  inside=$(find "$bundle" -name '.*.staging-*' | wc -l)
  ((inside == 0)) || fail "$cmd: $inside staging folder(s) of killed runs left in the bundle: $(find "$bundle" -name '.*.staging-*' | head -3 | tr '\n' ' ')"
  echo "$cmd: $runs runs, $killed killed mid-run"
done

# ---- a full file system during import --------------------------------------
mkdir -p "$small"
if mount -t tmpfs -o size=2m tmpfs "$small" 2>/dev/null; then
  if "$bin" import "$work/edges.txt" --out "$small/full" >"$work/full.log" 2>&1; then
    fail "an import into a full file system reported success"
  elif ! grep -qi "space\|ENOSPC\|disk\|full" "$work/full.log"; then
    fail "an import into a full file system failed without naming the cause: $(tail -2 "$work/full.log")"
  else
    echo "full file system: refused ($(tail -1 "$work/full.log"))"
  fi
  absent=0
  check_bundle "full file system" "$small/full"
  left=$(find "$small" -mindepth 1 | wc -l)
  ((left == 0)) || fail "full file system: $left entries left on it: $(find "$small" -mindepth 1 | head -3 | tr '\n' ' ')"
  umount "$small"
else
  echo "full file system: SKIPPED (cannot mount a small tmpfs here)"
fi

# ---- two writers to one bundle ----------------------------------------------
busy=0
for ((i = 0; i < 10; i++)); do
  dest=$work/two
  rm -rf "$dest" && cp -r "$work/base" "$dest"
  "$bin" import "$work/edges.txt" --out "$dest" --force >"$work/w1.log" 2>&1 &
  p1=$!
  "$bin" analyze "$dest" >"$work/w2.log" 2>&1 &
  p2=$!
  wait $p1; r1=$?
  wait $p2; r2=$?
  for n in 1 2; do
    r=$([[ $n == 1 ]] && echo $r1 || echo $r2)
    if ((r != 0)); then
      if grep -q "WRITER_BUSY\|replaced since it was opened\|busy" "$work/w$n.log"; then
        busy=$((busy + 1))
      else
        fail "two writers, run $i: writer $n failed without a busy error: $(tail -2 "$work/w$n.log")"
      fi
    fi
  done
  absent=0
  check_bundle "two writers run $i" "$dest"
  ((absent == 0)) || fail "two writers run $i: the bundle is gone"
done
echo "two writers: 10 runs, $busy refusals naming the other writer"

# Nothing half-written anywhere: no staging folder, no temporary file.
litter=$(find "$work" \( -name '.*.staging-*' -o -name '*.partial' \) | wc -l)
((litter == 0)) || fail "$litter staging folder(s) or partial file(s) left: $(find "$work" \( -name '.*.staging-*' -o -name '*.partial' \) | head -3 | tr '\n' ' ')"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all fault checks passed"
