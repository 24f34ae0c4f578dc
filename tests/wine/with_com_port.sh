#!/usr/bin/env bash
# Runs a Windows program under Wine with a COM port served by a Linux peer:
#
#   with_com_port.sh WINE_RUN COMn PEER_PROGRAM PEER_ARGS... -- WINDOWS_PROGRAM ARGS...
#
# Starts the peer, which prints the path of its pseudo-terminal's slave as the first
# line of its standard output (quillon-sim-pty does), links
# $("$WINE_RUN" --prefix)/dosdevices/comn (lower case) to that path, runs
# "$WINE_RUN" WINDOWS_PROGRAM ARGS..., then stops the peer (SIGTERM, waited for),
# removes the link, and exits with the Windows program's status.
#
# The peer never outlives the script: it is stopped on every way out (trap).  The
# waits are bounded: QUILLON_PEER_WAIT seconds (default 20) for the peer's first
# line, QUILLON_PROGRAM_LIMIT seconds (default 600) for the Windows program, 10 for
# the peer to end after SIGTERM (then SIGKILL).  A peer that ends with a failure
# status makes a successful run fail (status 1): its end state is part of the result.
set -u

usage() {
  echo "usage: $0 WINE_RUN COMn PEER_PROGRAM PEER_ARGS... -- WINDOWS_PROGRAM ARGS..." >&2
  exit 2
}

[ $# -ge 5 ] || usage
wine_run=$1
com=$2
shift 2
case "$com" in
  COM[1-9] | COM[1-9][0-9] | COM[1-9][0-9][0-9]) ;;
  *) echo "$0: $com is not a COM name (COM1 ... COM999)" >&2; exit 2 ;;
esac

peer=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  peer+=("$1")
  shift
done
[ $# -gt 1 ] && [ ${#peer[@]} -gt 0 ] || usage
shift  # the "--"

prefix=$("$wine_run" --prefix) || { echo "$0: no Wine prefix from $wine_run" >&2; exit 1; }
link="$prefix/dosdevices/$(printf '%s' "$com" | tr '[:upper:]' '[:lower:]')"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-com.XXXXXX") || exit 1
peer_pid=""
peer_path=""
program_pid=""

# Stops the peer (if still running) and returns its exit status.
stop_peer() {
  local status=0
  if [ -n "$peer_pid" ]; then
    kill -TERM "$peer_pid" 2>/dev/null
    local waited=0
    while kill -0 "$peer_pid" 2>/dev/null && [ $waited -lt 100 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "$peer_pid" 2>/dev/null
    wait "$peer_pid"
    status=$?
    peer_pid=""
  fi
  return $status
}

cleanup() {
  [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null && wait "$program_pid"
  stop_peer
  # Only our own link: another run may have linked the name since.
  if [ -n "$peer_path" ] && [ -L "$link" ] && [ "$(readlink "$link")" = "$peer_path" ]; then
    rm -f "$link"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"${peer[@]}" >"$work/peer.out" &
peer_pid=$!

limit=$(( ${QUILLON_PEER_WAIT:-20} * 10 ))
tries=0
while :; do
  [ "$(wc -l <"$work/peer.out")" -ge 1 ] && break
  if ! kill -0 "$peer_pid" 2>/dev/null; then
    wait "$peer_pid"
    echo "$0: the peer ${peer[0]} ended (status $?) before naming its pseudo-terminal" >&2
    peer_pid=""
    exit 1
  fi
  tries=$((tries + 1))
  if [ $tries -ge $limit ]; then
    echo "$0: the peer ${peer[0]} named no pseudo-terminal within ${QUILLON_PEER_WAIT:-20} s" >&2
    exit 1
  fi
  sleep 0.1
done
peer_path=$(head -n 1 "$work/peer.out")
if [ ! -c "$peer_path" ]; then
  echo "$0: the peer's first line is not a terminal device: $peer_path" >&2
  peer_path=""
  exit 1
fi

mkdir -p "$prefix/dosdevices"
ln -sfn "$peer_path" "$link" || exit 1

# In the background and waited for, so that a signal to this script is acted on at
# once; the program's standard input stays the script's.
timeout --kill-after=10 "${QUILLON_PROGRAM_LIMIT:-600}" "$wine_run" "$@" <&0 &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=""
[ $status -eq 124 ] && echo "$0: $1 did not end within ${QUILLON_PROGRAM_LIMIT:-600} s" >&2

stop_peer
peer_status=$?
if [ $status -eq 0 ] && [ $peer_status -ne 0 ]; then
  echo "$0: the peer ${peer[0]} ended with status $peer_status" >&2
  status=1
fi
exit $status
