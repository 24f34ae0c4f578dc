#!/usr/bin/env bash
# A whole upgrade of a simulated interface on a COM port by quillon-upgrade:
#
#   whole_upgrade.sh RUNNER COMn SIM_PTY UPGRADE_PROGRAM DATA_DIR [PORT]
#
# quillon-sim-pty serves the interface (loader reached across the pseudo-terminal,
# serial number QVF0054321) through with_com_port.sh on COMn; UPGRADE_PROGRAM runs
# through RUNNER (the Wine runner, or native_run.sh for a Linux program) in a fresh
# work folder with the sample's PATCH.TXT, Upgrade.reg and the Forte demo image, and
# is given PORT (default COMn; a Linux program gets the link's path).  Passes when
# the program ends with 0 and says the serial number was written back, and the
# simulator reports the flash equal to the image, the serial number stored and the
# firmware running.
set -u
[ $# -ge 5 ] || { echo "usage: $0 RUNNER COMn SIM_PTY UPGRADE_PROGRAM DATA_DIR [PORT]" >&2; exit 2; }
# Paths given relative to the caller's folder still hold in the work folder.
absolute() {
  case "$1" in /*) echo "$1" ;; */*) echo "$PWD/$1" ;; *) echo "$1" ;; esac
}
runner=$(absolute "$1") com=$2 sim_pty=$(absolute "$3") program=$(absolute "$4")
data=$(absolute "$5") port=${6:-$2}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/whole_upgrade_check.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-upgrade-run.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cp "$data/PATCH.TXT" "$data/Upgrade.reg" "$data/Demo/QVF-demo.mbl" "$work/" || exit 1
mkdir -p "$work/run"
# The Linux program's per-user state stays in the work folder.
export QUILLON_HIVE="$work/hive" XDG_RUNTIME_DIR="$work/run" QUILLON_ANSI_CODEPAGE=UTF-8

cd "$work" || exit 1
"$here/with_com_port.sh" "$runner" "$com" \
  "$sim_pty" --pty-loader --serial QVF0054321 --report-file "$work/report" \
    --expect-image "$work/QVF-demo.mbl" \
  -- "$program" --port "$port" --image QVF-demo.mbl --work-dir . >"$work/out" 2>"$work/err"
status=$?

check_whole_upgrade "$status" "$work" "upgrade on $com: exit 0, flash equal to the image, serial number QVF0054321 read back"
