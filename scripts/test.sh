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
# then a few seconds of mutation with the built-in driver). Where clang's
# libFuzzer is installed, the targets are also built under the sanitizers
# (build-fuzz) and run for 10 seconds each.
if command -v clang >/dev/null 2>&1 && [[ -f "$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]]; then
  cd "$root"
  FUZZ_JOBS="$(nproc)" FUZZ_BUILD_JOBS="$(nproc)" bash scripts/fuzz.sh all 10
  # The engine finds a planted fault from an empty corpus.
  cmake --build build-fuzz --parallel "$(nproc)" --target test_fuzz_driver >/dev/null
  ctest --test-dir build-fuzz --output-on-failure --timeout 300
fi
