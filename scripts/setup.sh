#!/usr/bin/env bash
# Installs the Debian packages for one purpose:
#
#   scripts/setup.sh [linux]   the Linux build, its tests, the demo and the Debian
#                              packages (compiler, CMake, Qt, GoogleTest, Xvfb,
#                              dpkg-dev and lintian, ser2net for the tests of
#                              rfc2217:// ports): what scripts/run.sh and
#                              scripts/test.sh need
#   scripts/setup.sh windows   the above and the Windows toolchain of the preset
#                              `windows`: MinGW-w64, Wine (its tests), NSIS (installer)
#   scripts/setup.sh ci        everything .ci/run uses: the above and clang for the
#                              fuzz targets
#
# Idempotent: does nothing when everything is there.  Runs as root or through sudo.
set -euo pipefail

purpose=${1:-linux}
linux=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest
  qt6-base-dev libgl-dev
  qt6-l10n-tools qt6-translations-l10n
  xvfb xauth
  lintian dpkg-dev file desktop-file-utils groff-base
  ser2net
)
windows=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 nsis)
fuzz=(clang libclang-rt-14-dev)
case "$purpose" in
  linux) packages=("${linux[@]}") ;;
  windows) packages=("${linux[@]}" "${windows[@]}") ;;
  ci) packages=("${linux[@]}" "${windows[@]}" "${fuzz[@]}") ;;
  *)
    echo "usage: $0 [linux|windows|ci]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null; then
  SUDO="sudo"
else
  echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup ($purpose): installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
