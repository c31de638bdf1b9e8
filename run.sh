#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts Lidophone.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF
cmake --build build-release -j2
if [ -x build-release/src/host/lidophone ]; then
  # The lid angle comes from the bridge; start it beside the application in
  # another terminal (see README.md, "The lid sensor bridge"):
  #   build-release/bridge/lidophone-bridge            (the hinge sensor)
  #   build-release/bridge/lidophone-bridge --simulate (no sensor)
  exec build-release/src/host/lidophone "$@"
fi
cat <<'MSG'
Lidophone: the audio engine is built; the application window is not part of
this build yet. When it is, this script starts it. Until then, try the engine:

  build-release/tools/render-graph/render-graph ../shared/graphs/reference/osc-sine.json /tmp/osc-sine.wav
MSG
