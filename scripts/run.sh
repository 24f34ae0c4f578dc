#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job: an upgrade of
# the demo image into a simulated Quillon Forte, through the real serial classes and
# loader protocol, paced at the real line rate (about a minute, as with a real
# interface).  It works in a prepared copy of the sample work folder, with its own
# registry hive and port map, so nothing of the user's settings is touched.
#
# On a desktop it starts the wizard `Upgrade` with the simulated interface mapped as
# COM7: press "File(&F)...", pick Demo/QVF-demo.mbl, press "Upgrade(&U)".  Without a
# display it runs the same upgrade with `quillon-upgrade` in the terminal.
#
# The demo images live in the work folder's Demo/, never in its image folders: a
# demo image in a real interface would replace its firmware.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
scripts/setup.sh linux
cmake --preset default >/dev/null

demo=$(mktemp -d "${TMPDIR:-/tmp}/quillon-demo.XXXXXX")
trap 'rm -rf "$demo"' EXIT
cp -r data/. "$demo/"
echo "COM7 = sim:forte" > "$demo/ports"
export QUILLON_HIVE="$demo/.hive" QUILLON_PORT_MAP="$demo/ports" QUILLON_SIM_PACED=1

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QUILLON_NO_GUI:-}" ]; then
  cmake --build --preset default --target Upgrade
  echo "Starting the wizard in $demo with a simulated Quillon Forte on COM7."
  echo "Press File(&F)..., go two folders up to Demo, pick QVF-demo.mbl, then Upgrade(&U)."
  cd "$demo" && "$repo/build/programs/Upgrade"
else
  cmake --build --preset default --target quillon-upgrade
  echo "No display: running the wizard's upgrade with quillon-upgrade in the terminal,"
  echo "on a simulated Quillon Forte (COM7 = sim:forte) with $demo/Demo/QVF-demo.mbl."
  echo
  cd "$demo" && "$repo/build/cli/quillon-upgrade" --port COM7 --image Demo/QVF-demo.mbl --work-dir . "$@"
fi
