# Sourced by the whole-upgrade scripts (tests/wine/whole_upgrade.sh,
# tests/remote/remote_whole_upgrade.sh): what a whole upgrade of the simulated
# interface with serial number QVF0054321 must have left.
#
#   check_whole_upgrade STATUS WORK SUMMARY
#
# STATUS is the upgrade program's exit status; WORK the folder holding its output
# (out, err) and the simulator's report (report).  Passes when the program ended
# with 0 and says the serial number was written back, and the simulator reports the
# flash equal to the image, the serial number stored and the firmware running; then
# prints SUMMARY.  Otherwise prints what was missing with the output and ends the
# script with 1.
check_whole_upgrade() {
  local status=$1 work=$2 summary=$3 failed=0 line
  fail() {
    echo "FAIL: $*" >&2
    failed=1
  }
  [ "$status" -eq 0 ] || fail "the upgrade ended with status $status"
  grep -q "Serial number QVF0054321 written back" "$work/out" || fail "no serial number written back"
  for line in mode=firmware serial-stored=yes serial=QVF0054321 image=equal loader-starts=1; do
    grep -qx "$line" "$work/report" 2>/dev/null || fail "the simulator did not report $line"
  done
  if [ $failed -ne 0 ]; then
    echo "--- output" >&2; cat "$work/out" >&2
    echo "--- errors" >&2; cat "$work/err" >&2
    echo "--- simulator's report" >&2; cat "$work/report" >&2 2>/dev/null
    exit 1
  fi
  echo "$summary"
}
