#!/usr/bin/env bash
# Runs the desktop program's font tests under four font sets, each in its own
# fontconfig configuration, without changing the machine's fonts: neither CJK
# font, Droid Sans Fallback alone (what ghostscript, and with it ImageMagick
# and many desktop packages, brings in), Noto CJK alone, and both.
# The Debian packages are downloaded once into .font-sets/ and unpacked there.
#   bash scripts/font-sets.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${ORBEL_BUILD_DIR:-$root/build}}"
work="$root/.font-sets"
mkdir -p "$work"
cd "$work"
for pkg in fonts-droid-fallback fonts-noto-cjk; do
  if [ ! -d "x-$pkg" ]; then
    rm -f "$pkg"_*.deb
    apt-get download "$pkg" >/dev/null 2>&1 || { echo "font-sets: apt-get download $pkg failed" >&2; exit 1; }
    dpkg -x "$pkg"_*.deb "x-$pkg.tmp"
    mv "x-$pkg.tmp" "x-$pkg"
  fi
done

config() {  # NAME DIR... : a configuration with the machine's fonts and DIRs
  local name=$1; shift
  {
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    echo '<include ignore_missing="yes">/etc/fonts/conf.d</include>'
    echo "<cachedir>$work/cache-$name</cachedir>"
    for d in /usr/share/fonts "$@"; do echo "<dir>$d</dir>"; done
    echo '</fontconfig>'
  } > "$work/$name.conf"
}
config neither
config droid "$work/x-fonts-droid-fallback/usr/share/fonts"
config noto "$work/x-fonts-noto-cjk/usr/share/fonts"
config both "$work/x-fonts-droid-fallback/usr/share/fonts" "$work/x-fonts-noto-cjk/usr/share/fonts"

status=0
for set in neither droid noto both; do
  echo "== font set: $set ($(FONTCONFIG_FILE="$work/$set.conf" fc-match -f '%{file}' 'sans-serif:charset=4e2d'))"
  if ! FONTCONFIG_FILE="$work/$set.conf" ORBEL_SOURCE_DIR="$root" \
      "$build/tests/test_app" --gtest_filter='FallbackScripts.*:FontFallback.*' --gtest_brief=1; then
    status=1
  fi
done
exit $status
