#!/usr/bin/env bash
# Sets up, builds and runs every test. One command on a fresh Debian 12 machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orbel-ccache}"
build="${ORBEL_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBEL_BUILD_TESTS=ON -DORBEL_BUILD_BENCH=OFF -DORBEL_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
# The test build runs every fuzz target already (ctest label `fuzz`: its seeds,
# then a few seconds of mutation with the built-in driver). The sanitizer build
# of the targets under libFuzzer is a second whole-tree build, so it is not part
# of the test command: `bash scripts/fuzz.sh all 10` is its smoke run.
