#!/usr/bin/env bash
# with_com_port.sh on Linux, with native_run.sh for the Wine runner and small shell
# peers: the link while the program runs, the program's status, the peer stopped
# and the link removed on every way out, and the bounded waits.
#
#   harness_test.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
harness="$here/with_com_port.sh"
runner="$here/native_run.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-harness-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export QUILLON_NATIVE_PREFIX="$work/prefix"
link="$work/prefix/dosdevices/com21"
failed=0

check() {  # what, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
peer_gone() { ! kill -0 "$(cat "$work/peer.pid")" 2>/dev/null; }
no_link() { [ ! -e "$link" ] && [ ! -L "$link" ]; }
# A peer that names /dev/null (a character device) and waits, recording its pid;
# $1 is what it does on SIGTERM.
peer() {
  echo "echo \$\$ > '$work/peer.pid'; trap '$1' TERM; echo /dev/null; while :; do sleep 0.05; done"
}

# The program sees the link to the peer's device; its status comes back; the peer
# is stopped and the link removed afterwards.
"$harness" "$runner" COM21 sh -c "$(peer 'exit 0')" -- \
  sh -c "[ \"\$(readlink '$link')\" = /dev/null ] && exit 3" 2>"$work/err"
status=$?
check "the program's status comes back" [ $status -eq 3 ]
check "the peer is stopped" peer_gone
check "the link is removed" no_link

# A peer that fails on its way out fails a successful run.
"$harness" "$runner" COM21 sh -c "$(peer 'exit 5')" -- true 2>"$work/err"
check "a failed peer fails the run" [ $? -eq 1 ]
check "... and is named" grep -q "ended with status 5" "$work/err"

# A peer that ends before naming a device, and one that never names one.
"$harness" "$runner" COM21 sh -c "exit 4" -- true 2>"$work/err"
check "a peer ending at once is reported" [ $? -eq 1 ]
check "... with its status" grep -q "ended (status 4)" "$work/err"
start=$(date +%s)
QUILLON_PEER_WAIT=1 "$harness" "$runner" COM21 \
  sh -c "echo \$\$ > '$work/peer.pid'; exec sleep 60" -- true 2>"$work/err"
status=$?
check "a silent peer is given up on" [ $status -eq 1 ]
check "... within the wait" [ $(( $(date +%s) - start )) -lt 10 ]
check "... and stopped" peer_gone

# Terminated while the program runs: the peer is stopped and the link removed.
"$harness" "$runner" COM21 sh -c "$(peer 'exit 0')" -- sleep 60 2>"$work/err" &
harness_pid=$!
for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.1; done
check "the link is there while the program runs" [ -L "$link" ]
kill -TERM $harness_pid
wait $harness_pid
check "a terminated run ends with 143" [ $? -eq 143 ]
check "... its peer stopped" peer_gone
check "... its link removed" no_link

"$harness" "$runner" COM0 true -- true 2>"$work/err"
check "a name that is no COM name is refused" [ $? -eq 2 ]

exit $failed
