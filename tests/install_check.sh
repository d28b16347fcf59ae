#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that the installed tree is
# whole: the three programs run from bin/, and everything the build tree keeps
# in resources/ beside the programs is in share/orbel, where an installed
# program looks for it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for program in Orbel orbel-graph orbel-mcp; do
  if [[ ! -x "$prefix/bin/$program" ]]; then
    echo "missing: bin/$program"; fail=1
  fi
done
for entry in "$build"/resources/*; do
  name=$(basename "$entry")
  if [[ ! -e "$prefix/share/orbel/$name" ]]; then
    echo "missing: share/orbel/$name"; fail=1
  elif [[ -d "$entry" ]] && ! diff -r -q "$entry" "$prefix/share/orbel/$name" >/dev/null; then
    echo "differs from the build tree: share/orbel/$name"; fail=1
  fi
done
# Only the programs go into bin/.
for entry in "$prefix"/bin/*; do
  case "$(basename "$entry")" in Orbel|orbel-graph|orbel-mcp) ;; *) echo "not a program: bin/$(basename "$entry")"; fail=1 ;; esac
done
"$prefix/bin/orbel-graph" --version >/dev/null || { echo "installed orbel-graph does not run"; fail=1; }
"$prefix/bin/orbel-mcp" --version >/dev/null || { echo "installed orbel-mcp does not run"; fail=1; }
exit $fail
