#!/usr/bin/env bash
# Builds and runs the benchmarks; prints one line per figure: NAME: VALUE UNIT
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh >&2
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF >&2
cmake --build build-release -j2 >&2

shared="${LIDO_SHARED_DIR:-$(cd .. && pwd)/shared}"
scenes="$(mktemp -d)"
trap 'rm -rf "$scenes"' EXIT
node "$shared/graphs/scenes/make-scenes.js" "$scenes" >/dev/null

for scene in idle reverb drums guitar-fx harmonium-16 piano-24; do
  # Best of three runs: the figure is what the engine can do, not the noise
  # of a shared machine.
  best=""
  best_cpu=""
  for run in 1 2 3; do
    if ! out=$(build-release/tools/render-graph/render-graph --bench "$scenes/$scene.json" "$scenes/$scene.wav" 2>&1); then
      echo "scene.$scene.realtime_x: error ($(echo "$out" | tail -1))" >&2
      best=""
      break
    fi
    x=$(echo "$out" | sed -n 's/^realtime_x: //p')
    cpu=$(echo "$out" | sed -n 's/^cpu_realtime_x: //p')
    if [ -z "$best" ] || awk "BEGIN{exit !($x > $best)}"; then best=$x; fi
    if [ -z "$best_cpu" ] || awk "BEGIN{exit !($cpu > $best_cpu)}"; then best_cpu=$cpu; fi
  done
  [ -n "$best" ] && echo "scene.$scene.realtime_x: $best x"
  # Audio seconds per second of the render thread's CPU time: steadier than
  # the wall clock when other work shares the machine.
  [ -n "$best" ] && echo "scene.$scene.cpu_realtime_x: $best_cpu x"
done

# One visualizer frame (particle step and drawing) on a 900 x 600 image.
build-release/bench/viz/viz-bench

# Held notes per instrument in the chaos mode under half of real time.
build-release/bench/polyphony/polyphony-bench

# Input latencies (medians): key to voice, bridge frame to expression.
build-release/bench/latency/latency-bench 2>/dev/null

# Start-up and memory of the application, offscreen: process start to the
# first displayed frame, and resident memory 5 s after the start button.
script="$(mktemp)"
printf 'wait 300\nclick start-btn\nwait 5000\nprint-rss\nquit\n' > "$script"
best_first=""
for run in 1 2 3; do
  out=$(QT_QPA_PLATFORM=offscreen LIDOPHONE_REPORT_STARTUP=1 LIDOPHONE_AUTOMATION="$script" \
        build-release/src/host/lidophone 2>/dev/null || true)
  first=$(echo "$out" | sed -n 's/^first_frame_ms: //p')
  rss=$(echo "$out" | sed -n 's/^rss_mb: //p')
  if [ -n "$first" ] && { [ -z "$best_first" ] || awk "BEGIN{exit !($first < $best_first)}"; }; then best_first=$first; fi
  last_rss=$rss
done
rm -f "$script"
[ -n "$best_first" ] && echo "startup.first_frame_ms: $best_first ms"
[ -n "$last_rss" ] && echo "memory.rss_mb: $last_rss MB"
