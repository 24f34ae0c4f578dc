#!/usr/bin/env bash
# A serial server on the host for test programs that run elsewhere (the Windows
# build's, under Wine), as a CTest fixture:
#
#   ser2net_fixture.sh start STATE_DIR PEER_PROGRAM PEER_ARGS...
#   ser2net_fixture.sh stop STATE_DIR
#
# start: runs with_ser2net.sh in the background, detached from the caller's
# streams, with a holder that writes the server's URL (rfc2217://127.0.0.1:PORT) to
# STATE_DIR/url and then waits until stop; returns once the URL is there (at most
# 30 s).  stop: ends the holder, so that with_ser2net.sh stops ser2net and the peer,
# waits for that, and fails when with_ser2net.sh ended with a failure (a peer that
# ended with one among them).
# STATE_DIR/log holds what the servers said.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 start|stop STATE_DIR [PEER_PROGRAM PEER_ARGS...]" >&2; exit 2; }
action=$1 state=$2
shift 2

case "$action" in
start)
  [ $# -ge 1 ] || { echo "usage: $0 start STATE_DIR PEER_PROGRAM PEER_ARGS..." >&2; exit 2; }
  rm -rf "$state"
  mkdir -p "$state" || exit 1
  # The holder: says the URL, then waits for the stop file.
  cat >"$state/hold.sh" <<'EOF'
#!/usr/bin/env bash
echo "$2" >"$1/url.part" && mv "$1/url.part" "$1/url"
while [ ! -e "$1/stop" ]; do sleep 0.1; done
EOF
  chmod +x "$state/hold.sh"
  # Its status goes to STATE_DIR/status when it ends.
  setsid bash -c 'state=$1; shift; "$@"; echo $? >"$state/status"' _ "$state" \
    "$here/with_ser2net.sh" "$@" -- "$state/hold.sh" "$state" @URL@ \
    </dev/null >"$state/log" 2>&1 &
  echo $! >"$state/pid"
  tries=0
  while [ ! -s "$state/url" ]; do
    if ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      echo "$0: the server did not start:" >&2
      cat "$state/log" >&2
      exit 1
    fi
    tries=$((tries + 1))
    if [ $tries -ge 300 ]; then
      echo "$0: the server gave no URL within 30 s" >&2
      touch "$state/stop"
      exit 1
    fi
    sleep 0.1
  done
  echo "serial server at $(cat "$state/url")"
  ;;
stop)
  [ -f "$state/pid" ] || { echo "$0: no server was started in $state" >&2; exit 1; }
  pid=$(cat "$state/pid")
  touch "$state/stop"
  # with_ser2net.sh is not this shell's child: its end is watched, not waited for.
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -ge 300 ]; then
      echo "$0: the server did not stop within 30 s" >&2
      kill -TERM "$pid" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
  if [ "$(cat "$state/status" 2>/dev/null)" != 0 ]; then
    echo "$0: the server ended with status $(cat "$state/status" 2>/dev/null || echo unknown)" >&2
    cat "$state/log" >&2
    exit 1
  fi
  echo "serial server stopped"
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR [PEER_PROGRAM PEER_ARGS...]" >&2
  exit 2
  ;;
esac
