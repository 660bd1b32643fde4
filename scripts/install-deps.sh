#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Idempotent: a second run only checks. Run as root (or with sudo available).
set -euo pipefail
PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n
  libfreeimage-dev libjpeg-dev libzip-dev nettle-dev zlib1g-dev libbz2-dev libglib2.0-dev libgtest-dev libgmock-dev
  xvfb xauth xdg-utils fonts-dejavu-core fontconfig
  unzip zip p7zip-full libarchive-tools python3 imagemagick libjpeg-turbo-progs netpbm libtiff-tools
  libswscale-dev liblcms2-dev libgs-common)
if [[ "${1:-}" == "--with-browser" ]]; then PACKAGES+=(chromium); fi
# The benchmark's photos and the programs it compares with.
if [[ "${1:-}" == "--with-bench" ]]; then
  PACKAGES+=(plasma-workspace-wallpapers libimage-exiftool-perl libvips-tools graphicsmagick bc)
fi
# clang with libFuzzer's runtime, and llvm-symbolizer for readable reports.
if [[ "${1:-}" == "--with-fuzz" ]]; then PACKAGES+=(clang libclang-rt-14-dev llvm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  # Through env: sudo drops the caller's environment.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y \
    "${missing[@]}"
fi
