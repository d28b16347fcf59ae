#!/usr/bin/env bash
# Installs the outside graph tools that benchmarks and peer tests compare
# against. Benchmark and test use only: the programs never depend on them.
# Idempotent: when every package is present it only checks and returns.
# The peers run under Debian's own interpreter, /usr/bin/python3.
set -euo pipefail

packages=(
  python3 python3-numpy python3-scipy python3-pandas
  python3-networkx python3-igraph python3-leidenalg python3-graph-tool
  python3-sklearn
  graphviz
  linux-perf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-peers: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "install-peers: ok"
