#!/usr/bin/env bash
# Installs the build into a temporary prefix (cmake --install) and runs the
# installed command line as a new user meets it: an empty home, started from a
# folder that is no work folder, without --work-dir.  It makes the user's work
# folder ~/.local/share/quillon-upgrade from the installed sample folder and
# upgrades a simulated Quillon Forte with the installed demo image.
#
# usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1
build=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
sample=$prefix/share/quillon-upgrade
[ -x "$prefix/bin/quillon-upgrade" ] || { echo "FAIL: no bin/quillon-upgrade in the prefix"; exit 1; }
images=$(find "$sample/Image" -type f -iname '*.mbl')
[ -z "$images" ] || fail "an image lies in an installed image folder: $images"

home=$tmp/home
mkdir -p "$home" "$tmp/elsewhere" "$tmp/sys"
# A user's environment with nothing of the build's or of this machine's: an empty
# sysfs, so that no real port is listed.
run() {
  (cd "$tmp/elsewhere" && env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" \
    QUILLON_SYSFS_ROOT="$tmp/sys" "$@")
}

echo "--- quillon-upgrade --port sim:forte --image $sample/Demo/QVF-demo.mbl (no --work-dir)"
run quillon-upgrade --port sim:forte --image "$sample/Demo/QVF-demo.mbl" >"$tmp/out" 2>"$tmp/err"
status=$?
cat "$tmp/out" "$tmp/err"
[ $status -eq 0 ] || fail "the first run of the installed quillon-upgrade ended with status $status"
grep -q "written back" "$tmp/out" || fail "the first run did not write the serial number back"

work=$home/.local/share/quillon-upgrade
for file in Upgrade.reg PATCH.TXT Demo/QVF-demo.mbl; do
  cmp -s "$sample/$file" "$work/$file" || fail "the user's work folder $work has no copy of the sample's $file"
done
[ -d "$work/Image/Forte" ] || fail "the user's work folder has no Image/Forte/"
[ -e "$tmp/elsewhere/Upgrade.reg" ] && fail "the run made a work folder in the current directory"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install checks passed"
