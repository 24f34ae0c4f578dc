#!/usr/bin/env bash
# A whole upgrade of a simulated interface behind ser2net by quillon-upgrade:
#
#   remote_whole_upgrade.sh RUNNER SIM_PTY UPGRADE_PROGRAM DATA_DIR
#
# quillon-sim-pty serves the interface (loader reached across the pseudo-terminal,
# serial number QVF0054321) behind ser2net on 127.0.0.1 (with_ser2net.sh);
# UPGRADE_PROGRAM runs through RUNNER (the Wine runner for quillon-upgrade.exe, or
# `env` for the Linux program) with --port rfc2217://127.0.0.1:PORT in a fresh work
# folder with the sample's PATCH.TXT, Upgrade.reg and the Forte demo image.  Passes
# when the program ends with 0 and says the serial number was written back, and the
# simulator reports the flash equal to the image, the serial number stored and the
# firmware running.
set -u
[ $# -eq 4 ] || { echo "usage: $0 RUNNER SIM_PTY UPGRADE_PROGRAM DATA_DIR" >&2; exit 2; }
absolute() {
  case "$1" in /*) echo "$1" ;; */*) echo "$PWD/$1" ;; *) echo "$1" ;; esac
}
runner=$(absolute "$1") sim_pty=$(absolute "$2") program=$(absolute "$3") data=$(absolute "$4")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/whole_upgrade_check.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-remote-run.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cp "$data/PATCH.TXT" "$data/Upgrade.reg" "$data/Demo/QVF-demo.mbl" "$work/" || exit 1
mkdir -p "$work/run"
# The Linux program's per-user state stays in the work folder.
export QUILLON_HIVE="$work/hive" XDG_RUNTIME_DIR="$work/run" QUILLON_ANSI_CODEPAGE=UTF-8

cd "$work" || exit 1
"$here/with_ser2net.sh" \
  "$sim_pty" --pty-loader --serial QVF0054321 --report-file "$work/report" \
    --expect-image "$work/QVF-demo.mbl" \
  -- "$runner" "$program" --port @URL@ --image QVF-demo.mbl --work-dir . >"$work/out" 2>"$work/err"
status=$?

check_whole_upgrade "$status" "$work" "upgrade through ser2net: exit 0, flash equal to the image, serial number QVF0054321 read back"
