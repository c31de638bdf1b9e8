#!/usr/bin/env bash
# A long run of the instrument: ./soak.sh MINUTES [--buffer-frames N]
# (default 10 minutes, 256-frame blocks). Plays the piano in the chaos mode
# at about half of the render budget on the realtime context with the null
# device and the display loop running, then prints
#   soak.xruns: N   soak.rss_growth_mb: X   soak.render_p99_us: X
#   soak.wake_p999_us: X   soak.realtime_priority: 0|1   (and more)
set -euo pipefail
cd "$(dirname "$0")"
minutes="${1:-10}"
frames=""
if [ $# -ge 2 ]; then
  if [ "$2" = "--buffer-frames" ] && [ $# -eq 3 ] && [[ "$3" =~ ^[0-9]+$ ]] && [ "$3" -ge 16 ] && [ "$3" -le 8192 ]; then
    frames="$3"
  else
    echo "usage: ./soak.sh MINUTES [--buffer-frames N] (N from 16 to 8192)" >&2
    exit 2
  fi
fi
if ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]] || awk "BEGIN{exit !($minutes * 60 < 10)}"; then
  echo "usage: ./soak.sh MINUTES [--buffer-frames N] (a number, at least 10 seconds' worth)" >&2
  exit 2
fi
scripts/install-deps.sh >&2
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF >&2
cmake --build build-release -j2 --target soak-bench >&2
echo "machine.load_average_start: $(cut -d' ' -f1 /proc/loadavg)"
# shellcheck disable=SC2086
QT_QPA_PLATFORM=offscreen build-release/bench/soak/soak-bench "$(awk "BEGIN{print $minutes * 60}")" $frames
echo "machine.load_average_end: $(cut -d' ' -f1 /proc/loadavg)"
