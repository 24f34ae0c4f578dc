#!/usr/bin/env bash
# Takes the Windows screenshots of docs/screenshots/ (windows-*.png): the Win32
# wizard window before, during and after a run against the simulated interface,
# Upgrade's templates 102 and 103 and AnsiUpgrade's 102, drawn by Wine on a virtual
# X display (Xvfb).  Run by hand after `cmake --build --preset windows`:
#
#   scripts/windows-screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# (defaults build-windows and docs/screenshots).  It uses a Wine prefix of its own,
# made afresh in a temporary folder and removed at the end, where Wine draws the
# windows' frames and captions itself (no window manager runs on Xvfb) and the ANSI
# program's screenshot program answers as Windows 98 (its port comes from the
# drop-down list there).  The programs write BMP files, bmp_to_png.py makes them PNG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-windows}" && pwd)
out=${2:-$here/../docs/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for program in wizard_screenshots wizard_screenshots_ansi; do
  [ -f "$build/bin/$program.exe" ] || { echo "$0: $build/bin/$program.exe is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-windows-screenshots.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
wine reg add 'HKCU\Software\Wine\AppDefaults\wizard_screenshots_ansi.exe' \
  /v Version /d win98 /f >/dev/null
wineserver -w

mkdir -p "$work/bmp"
# One X server for both programs; Wine's server ends before the display does.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -e
  for program in wizard_screenshots wizard_screenshots_ansi; do
    wine "$1/bin/$program.exe" "$2"
  done
  wineserver -k
' screenshots "$build" "$work/bmp"
python3 "$here/bmp_to_png.py" --out "$out" "$work"/bmp/*.bmp
