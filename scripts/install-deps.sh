#!/usr/bin/env bash
# Installs everything Orbel needs to build and test on Debian 12.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git
  # testing and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libtbb-dev libxxhash-dev zlib1g-dev libpng-dev libzstd-dev libsnappy-dev
  libexpat1-dev libcli11-dev libhnswlib-dev libfreetype-dev libcairo2-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev
  libspdlog-dev libfmt-dev libutf8proc-dev libflatbuffers-dev flatbuffers-compiler
  libhowardhinnant-date-dev nlohmann-json3-dev libsimdjson-dev
  # GPU and desktop
  libepoxy-dev libegl-dev libgles-dev libsdl2-dev libimgui-dev libdbus-1-dev
  libegl-mesa0 libgl1-mesa-dri xvfb xauth
  # run-time helpers of the desktop program
  zenity xdg-utils curl fontconfig fonts-dejavu-core
  # test-only peers
  python3 python3-networkx python3-igraph python3-leidenalg python3-sklearn python3-scipy python3-numpy python3-pandas python3-colorspacious python3-shapely python3-skimage python3-jsonschema libxml2-utils librsvg2-bin jq xxhash python3-xxhash python3-pil python3-cairo python3-fonttools fonts-noto-color-emoji fonts-lohit-deva pngcheck ffmpeg chromium
  mesa-utils x11-utils xdotool xclip openssl dbus
  # R writes the tables its users bring; the import corpus compares with it.
  r-base-core
)

source "$here/scripts/apt-missing.sh"
apt_install_missing install-deps "${packages[@]}"

# Node.js usually comes from elsewhere on these machines; Debian's npm conflicts with it.
if ! command -v node >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi

# Test-only npm peers, pinned, in a project-local folder that git ignores.
npm_dir="$here/.npm-peers"
if [ -f "$here/scripts/npm-peers.json" ]; then
  mkdir -p "$npm_dir"
  if ! cmp -s "$here/scripts/npm-peers.json" "$npm_dir/package.json" || [ ! -d "$npm_dir/node_modules" ]; then
    cp "$here/scripts/npm-peers.json" "$npm_dir/package.json"
    (cd "$npm_dir" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
  fi
fi
# The legend font built into orbel-graph: one file and its licence from the
# tarball of one pinned package, without dependency resolution (the package's
# peer dependency is a web framework). CMake checks the size and hash again.
font_dir="$here/.npm-peers/geist-1.7.2"
font_sha=cdcc4815cbf5f9882fa74e48f8ab410a0495781a58ff7316570f664e7e987753
if ! { [ -f "$font_dir/LICENSE.txt" ] && echo "$font_sha  $font_dir/Geist-Variable.ttf" | sha256sum -c --status 2>/dev/null; }; then
  font_tmp="$(mktemp -d)"
  (cd "$font_tmp" && npm pack geist@1.7.2 --silent >/dev/null)
  tar -xzf "$font_tmp/geist-1.7.2.tgz" -C "$font_tmp" package/dist/fonts/geist-sans/Geist-Variable.ttf package/LICENSE.txt
  if ! echo "$font_sha  $font_tmp/package/dist/fonts/geist-sans/Geist-Variable.ttf" | sha256sum -c --status; then
    echo "install-deps: Geist-Variable.ttf of geist@1.7.2 has an unexpected SHA-256" >&2
    rm -rf "$font_tmp"
    exit 1
  fi
  mkdir -p "$font_dir"
  mv "$font_tmp/package/dist/fonts/geist-sans/Geist-Variable.ttf" "$font_tmp/package/LICENSE.txt" "$font_dir/"
  rm -rf "$font_tmp"
fi
# The desktop program's fonts: four static instances the maker cut from the
# variable fonts (wght 400, 500, 300 and Mono 400) and the licence, from the
# same pinned package. CMake embeds them and checks their hashes again.
app_font_dir="$here/.npm-peers/geist-1.7.2-app"
app_fonts=(
  "5c8968eafb98a4c4f47033daf29e38e284a6f2a82eb017d171ab040fe7c4b615 geist-sans/Geist-Regular.ttf"
  "0090e004725f6f64b841715b4167920580f883fcf9b67fc6d744089103fec101 geist-sans/Geist-Medium.ttf"
  "b799596432af964f66e6e583c78a208a3ffb97b5e43ac00af950b4807e895cf3 geist-sans/Geist-Light.ttf"
  "42d8ad2e610238e64e8abfcde3037c63f7850a73928742b7ab7229d897bcb155 geist-mono/GeistMono-Regular.ttf"
)
app_fonts_ok() {
  [ -f "$1/LICENSE.txt" ] || return 1
  local entry
  for entry in "${app_fonts[@]}"; do
    echo "${entry%% *}  $1/$(basename "${entry#* }")" | sha256sum -c --status 2>/dev/null || return 1
  done
}
if ! app_fonts_ok "$app_font_dir"; then
  font_tmp="$(mktemp -d)"
  (cd "$font_tmp" && npm pack geist@1.7.2 --silent >/dev/null)
  members=(package/LICENSE.txt)
  for entry in "${app_fonts[@]}"; do members+=("package/dist/fonts/${entry#* }"); done
  tar -xzf "$font_tmp/geist-1.7.2.tgz" -C "$font_tmp" "${members[@]}"
  mkdir -p "$font_tmp/out"
  for entry in "${members[@]}"; do mv "$font_tmp/$entry" "$font_tmp/out/"; done
  if ! app_fonts_ok "$font_tmp/out"; then
    echo "install-deps: a font of geist@1.7.2 has an unexpected SHA-256" >&2
    rm -rf "$font_tmp"
    exit 1
  fi
  rm -rf "$app_font_dir"
  mkdir -p "$(dirname "$app_font_dir")"
  mv "$font_tmp/out" "$app_font_dir"
  rm -rf "$font_tmp"
fi
# Faces for the tests that draw a legend name in Myanmar, Tibetan, Mongolian
# and Javanese to PNG and to SVG: the regular TrueType file of each pinned
# package and the font's licence, each in a folder of its own.
script_faces=(
  "52c27fe2643e3e34bae3b3d8865f6a2400e8c955d1adbe311979ea012116eb13 noto-sans-myanmar 0.4.2 NotoSansMyanmar"
  "33bd11da711ad8fbf55e5df25f29e6ebdfce53424fb41d61c7c6b83c2ba948cf noto-serif-tibetan 0.4.2 NotoSerifTibetan"
  "7c0edce49dfc23a2f7b5697df7d73b0dad24c8bb751a1ea1a4b9b59fc849f481 noto-sans-mongolian 0.4.1 NotoSansMongolian"
  "5c8128e4cb6da1a55e99e01e9579d5ade1fcd5be77a8113b6f72a52ce4c5fde8 noto-sans-javanese 0.4.2 NotoSansJavanese"
)
for entry in "${script_faces[@]}"; do
  read -r face_sha face_pkg face_version face_stem <<<"$entry"
  face_file="${face_stem}_400Regular.ttf"
  face_dir="$here/.npm-peers/$face_pkg-$face_version"
  if [ -f "$face_dir/LICENSE_FONT" ] && echo "$face_sha  $face_dir/$face_file" | sha256sum -c --status 2>/dev/null; then
    continue
  fi
  font_tmp="$(mktemp -d)"
  (cd "$font_tmp" && npm pack "@expo-google-fonts/$face_pkg@$face_version" --silent >/dev/null)
  tar -xzf "$font_tmp/expo-google-fonts-$face_pkg-$face_version.tgz" -C "$font_tmp" "package/400Regular/$face_file" \
    package/LICENSE_FONT
  if ! echo "$face_sha  $font_tmp/package/400Regular/$face_file" | sha256sum -c --status; then
    echo "install-deps: $face_file of @expo-google-fonts/$face_pkg@$face_version has an unexpected SHA-256" >&2
    rm -rf "$font_tmp"
    exit 1
  fi
  mkdir -p "$font_tmp/out"
  mv "$font_tmp/package/400Regular/$face_file" "$font_tmp/package/LICENSE_FONT" "$font_tmp/out/"
  rm -rf "$face_dir"
  mv "$font_tmp/out" "$face_dir"
  rm -rf "$font_tmp"
done
echo "install-deps: ok"
