#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job: an upgrade of
# the demo image into a simulated Quillon Forte, through the real serial classes and
# loader protocol, paced at the real line rate.  It runs in a prepared copy of the
# sample work folder, so nothing of the checkout is changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quillon-upgrade

demo=$(mktemp -d "${TMPDIR:-/tmp}/quillon-demo.XXXXXX")
trap 'rm -rf "$demo"' EXIT
cp -r data/. "$demo/"
export QUILLON_HIVE="$demo/.hive" QUILLON_SIM_PACED=1

echo "Upgrading a simulated Quillon Forte (sim:forte) with $demo/Image/Forte/QVF-demo.mbl"
echo "in the terminal: the same status lines, waits and loader traffic as the wizard's run."
echo
build/cli/quillon-upgrade --port sim:forte --image "$demo/Image/Forte/QVF-demo.mbl" --work-dir "$demo" "$@"
