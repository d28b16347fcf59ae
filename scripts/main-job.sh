#!/usr/bin/env bash
# The main job: set up a fresh Debian 12 machine, build orbel-graph, import the
# small example graph in examples/, print the bundle's summary, run the
# standard analyses, lay it out, list its layouts, measure the layout and draw
# it to an SVG picture.
#
#   ORBEL_BUILD_DIR  build folder (default build/)
#   ORBEL_WORK_DIR   where the bundle is written (default: main-job/ in the build folder)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORBEL_BUILD_DIR:-$root/build}"
work="${ORBEL_WORK_DIR:-$build/main-job}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target orbel-graph

mkdir -p "$work"
"$build/orbel-graph" import "$root/examples/friends.csv" --out "$work/friends" --force
"$build/orbel-graph" info "$work/friends"
"$build/orbel-graph" analyze "$work/friends"
"$build/orbel-graph" layout "$work/friends"
"$build/orbel-graph" layouts "$work/friends"
"$build/orbel-graph" layout-quality "$work/friends" --partition leiden
"$build/orbel-graph" render "$work/friends" --out "$work/friends.svg"
