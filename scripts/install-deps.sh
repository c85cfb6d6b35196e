#!/usr/bin/env bash
# Installs every Debian package Orveth needs to build, test and benchmark.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format
  # codecs and image work
  libjpeg62-turbo-dev libspng-dev libpng-dev libdeflate-dev libzopfli-dev libwebp-dev
  libgif-dev libtiff-dev libstb-dev libqoi-dev libopenexr-dev
  # colour management (embedded ICC profiles to sRGB)
  liblcms2-dev
  # metadata kept on request (EXIF/XMP) and AVIF decoding and encoding
  libexiv2-dev libavif-dev
  # runtime, JSON, network, signatures, archives, page table
  libtbb-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev
  # orveth-cli's command line
  libcli11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev libfuzzer-14-dev
  # the desktop's folder opener (open_in_folder)
  xdg-utils
  # the desktop window (GTK 3 + WebKitGTK 4.1), its icon script, its window and page tests
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb webkit2gtk-driver xdotool x11-utils imagemagick nodejs
  # the window tests' close_window helper (Xlib)
  libx11-dev
  # independent peers that prove our formats and serve as benchmark baselines
  libjpeg-turbo-progs webp optipng zopfli pngcheck python3-pil minisign openssl libvips-tools
  libimage-exiftool-perl libavif-bin python3-numpy
  # ICC profiles (Adobe RGB compatible, sRGB, grey) for the colour-profile tests
  icc-profiles-free
  # release packaging and its checks (.deb dependencies, lintian, the desktop entry)
  dpkg-dev fakeroot lintian desktop-file-utils
)
# Node's package manager: Debian ships it apart from nodejs; some Node builds bundle it.
command -v npm >/dev/null || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

SUDO=()
[ "$(id -u)" -eq 0 ] || SUDO=(sudo)
echo "install-deps: installing ${missing[*]}" >&2
"${SUDO[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
