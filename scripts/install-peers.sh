#!/usr/bin/env bash
# Installs the outside graph tools that benchmarks and peer tests compare
# against. Benchmark and test use only: the programs never depend on them.
# Idempotent: when every package is present it only checks and returns.
# The peers run under Debian's own interpreter, /usr/bin/python3.
set -euo pipefail

packages=(
  python3 python3-numpy python3-scipy python3-pandas
  python3-networkx python3-igraph python3-leidenalg python3-graph-tool
  # graph-tool's package imports its drawing module, which needs GTK's
  # introspection data, so without it `import graph_tool.all` fails.
  gir1.2-gtk-3.0
  python3-sklearn python3-hnswlib python3-shapely
  graphviz librsvg2-bin python3-pil python3-cairo
  libboost-dev
  linux-perf
  # R writes the tables its users bring (write.table, write.csv, write.csv2).
  r-base-core
)

source "$(dirname "${BASH_SOURCE[0]}")/apt-missing.sh"
apt_install_missing install-peers "${packages[@]}"
echo "install-peers: ok"
