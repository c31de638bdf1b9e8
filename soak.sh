#!/usr/bin/env bash
# A long run of the instrument: ./soak.sh MINUTES (default 10). Plays the
# piano in the chaos mode at about half of the render budget on the realtime
# context with the null device and the display loop running, then prints
#   soak.xruns: N   soak.rss_growth_mb: X   soak.render_p99_us: X
set -euo pipefail
cd "$(dirname "$0")"
minutes="${1:-10}"
if ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || awk "BEGIN{exit !($minutes * 60 < 10)}"; then
  echo "usage: ./soak.sh MINUTES (a number, at least 10 seconds' worth)" >&2
  exit 2
fi
scripts/install-deps.sh >&2
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF >&2
cmake --build build-release -j2 --target soak-bench >&2
QT_QPA_PLATFORM=offscreen build-release/bench/soak/soak-bench "$(awk "BEGIN{print $minutes * 60}")"
