#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job: a simulated
# upgrade of a demo image, through the real serial classes and loader protocol,
# against the simulated Quillon interface paced at the real line rate.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quillon-demo
exec build/tools/quillon-demo/quillon-demo --work-dir data "$@"
