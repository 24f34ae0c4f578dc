#!/usr/bin/env bash
# Runs a program against an interface behind ser2net on 127.0.0.1:
#
#   with_ser2net.sh PEER_PROGRAM PEER_ARGS... -- PROGRAM ARGS...
#
# Starts the peer (quillon-sim-pty, which prints the path of its pseudo-terminal as
# the first line of its standard output), then ser2net in the foreground with a
# YAML file of its own in a temporary folder:
#
#   connection: &con0
#     accepter: telnet(rfc2217),tcp,127.0.0.1,0
#     connector: serialdev,<the peer's pseudo-terminal>,115200n81,local
#
# on a port of 127.0.0.1 that the system picks (port 0; the port is read back from
# /proc), runs PROGRAM ARGS... with every argument @URL@ replaced by
# rfc2217://127.0.0.1:PORT, then stops ser2net and the peer (SIGTERM, waited for)
# and exits with the program's status.  No root, no /etc, no lock or pid file.
#
# Both servers are stopped on every way out (trap).  The waits are bounded: 20 s for
# the peer's first line and for ser2net to listen, QUILLON_PROGRAM_LIMIT seconds
# (default 600) for the program, 10 s for each server to end after SIGTERM (then
# SIGKILL).  A peer that ends with a failure status makes a successful run fail
# (status 1).  Without ser2net the script fails (status 1) and says so.
set -u

usage() {
  echo "usage: $0 PEER_PROGRAM PEER_ARGS... -- PROGRAM ARGS..." >&2
  exit 2
}

peer=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  peer+=("$1")
  shift
done
[ $# -gt 1 ] && [ ${#peer[@]} -gt 0 ] || usage
shift  # the "--"

ser2net=${QUILLON_SER2NET:-}
[ -n "$ser2net" ] && [ ! -x "$ser2net" ] && ser2net=""
if [ -z "${QUILLON_SER2NET:-}" ]; then
  for candidate in /usr/sbin/ser2net /usr/bin/ser2net "$(command -v ser2net 2>/dev/null)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { ser2net=$candidate; break; }
  done
fi
if [ -z "$ser2net" ]; then
  echo "$0: ser2net is not installed: the tests of rfc2217:// ports need it" \
    "(scripts/setup.sh installs the Debian package ser2net, 4.x)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-ser2net.XXXXXX") || exit 1
peer_pid=""
server_pid=""
program_pid=""

# Stops process $1 (SIGTERM, then SIGKILL after 10 s) and returns its status.
stop_process() {
  local pid=$1 waited=0
  kill -TERM "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
}

cleanup() {
  [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null && wait "$program_pid"
  [ -n "$server_pid" ] && stop_process "$server_pid"
  [ -n "$peer_pid" ] && stop_process "$peer_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The port of 127.0.0.1 that process $1 listens on, from its sockets' inodes and
# /proc/net/tcp (state 0A: listening); nothing while it listens on none.
listening_port() {
  local fd link inode hex
  for fd in /proc/"$1"/fd/*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    case "$link" in socket:\[*\]) ;; *) continue ;; esac
    inode=${link#socket:[}
    inode=${inode%]}
    hex=$(awk -v inode="$inode" '$4 == "0A" && $10 == inode && substr($2, 1, 9) == "0100007F:" {
      print substr($2, 10); exit }' /proc/net/tcp 2>/dev/null)
    [ -n "$hex" ] && { echo $((16#$hex)); return 0; }
  done
  return 1
}

# Waits up to 20 s for command "$@" to succeed while process $pid_waited runs.
wait_for() {
  local what=$1 tries=0
  shift
  until "$@"; do
    if ! kill -0 "$pid_waited" 2>/dev/null; then
      echo "$0: $what ended before it was ready" >&2
      return 1
    fi
    tries=$((tries + 1))
    if [ $tries -ge 200 ]; then
      echo "$0: $what was not ready within 20 s" >&2
      return 1
    fi
    sleep 0.1
  done
}

"${peer[@]}" >"$work/peer.out" </dev/null &
peer_pid=$!
pid_waited=$peer_pid
has_line() { [ "$(wc -l <"$work/peer.out")" -ge 1 ]; }
wait_for "the peer ${peer[0]}" has_line || exit 1
device=$(head -n 1 "$work/peer.out")
if [ ! -c "$device" ]; then
  echo "$0: the peer's first line is not a terminal device: $device" >&2
  exit 1
fi

cat >"$work/ser2net.yaml" <<EOF
connection: &con0
  accepter: telnet(rfc2217),tcp,127.0.0.1,0
  connector: serialdev,$device,115200n81,local
  options:
    mdns: false
EOF
# -n -d: foreground, log to standard output; -u: no UUCP lock; -c: this file only.
"$ser2net" -n -d -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 </dev/null &
server_pid=$!
pid_waited=$server_pid
if ! wait_for ser2net listening_port "$server_pid" >/dev/null; then
  cat "$work/ser2net.log" >&2
  exit 1
fi
url="rfc2217://127.0.0.1:$(listening_port "$server_pid")"

args=()
for a in "$@"; do args+=("${a//@URL@/$url}"); done

# In the background and waited for, so that a signal to this script is acted on at
# once; the program's standard input stays the script's.
timeout --foreground --kill-after=10 "${QUILLON_PROGRAM_LIMIT:-600}" "${args[@]}" <&0 &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=""
[ $status -eq 124 ] && echo "$0: $1 did not end within ${QUILLON_PROGRAM_LIMIT:-600} s" >&2

stop_process "$server_pid"
server_pid=""
stop_process "$peer_pid"
peer_status=$?
peer_pid=""
if [ $status -eq 0 ] && [ $peer_status -ne 0 ]; then
  echo "$0: the peer ${peer[0]} ended with status $peer_status" >&2
  status=1
fi
exit $status
