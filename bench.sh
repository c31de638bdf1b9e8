#!/usr/bin/env bash
# Builds and runs the benchmarks; prints one line per figure: NAME: VALUE UNIT
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh >&2
scripts/install-deps.sh valgrind >&2  # counts the instructions of a render
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF >&2
cmake --build build-release -j2 >&2

shared="${LIDO_SHARED_DIR:-$(cd .. && pwd)/shared}"
scenes="$(mktemp -d)"
trap 'rm -rf "$scenes"' EXIT
node "$shared/graphs/scenes/make-scenes.js" "$scenes" >/dev/null

# The same scene files rendered by a browser's Web Audio engine (headless
# Chromium), for the figure beside ours. Without chromium or playwright-core
# (e.g. offline) the browser figures are left out.
browser_modules=""
if ! browser_modules=$(bench/browser/setup.sh); then
  browser_modules=""
  echo "browser figures skipped: chromium or playwright-core could not be installed" >&2
fi

better() { [ -z "$2" ] || awk "BEGIN{exit !($1 > $2)}"; }

# The machine's load when the figures were taken (1-minute average): times
# taken beside other work are not the program's own.
load_average() { echo "machine.load_average_$1: $(cut -d' ' -f1 /proc/loadavg)"; }
load_average start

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
    if better "$x" "$best"; then best=$x; fi
    if better "$cpu" "$best_cpu"; then best_cpu=$cpu; fi
  done
  [ -n "$best" ] || continue
  echo "scene.$scene.realtime_x: $best x"
  # Audio seconds per second of the render thread's CPU time: steadier than
  # the wall clock when other work shares the machine.
  echo "scene.$scene.cpu_realtime_x: $best_cpu x"
  # The browser beside ours: five pairs, each a render by our engine and then
  # one by the browser of the same file, so both see the same state of the
  # machine (its speed drifts by tens of percent over minutes). Both figures
  # are the wall clock of the render alone; the median of the pairs' ratios
  # is the steadier comparison.
  if [ -n "$browser_modules" ]; then
    LIDO_BENCH_NODE_MODULES="$browser_modules" node bench/browser/browser-bench.mjs scenes "$scenes" "$scene" \
      --runs 5 --engine build-release/tools/render-graph/render-graph | grep -v "^scene\.$scene\.realtime_x:" || true
  fi
  # The instructions of the render alone (counted by callgrind, from the
  # start of the render to its end): the same on a busy machine as on a
  # quiet one, so a change to the engine is judged by its work too.
  case "$scene" in
    piano-24|harmonium-16)
      count=$(valgrind --tool=callgrind --collect-atstart=no --toggle-collect='wa::OfflineAudioContext::startRendering*' \
        --callgrind-out-file=/dev/null build-release/tools/render-graph/render-graph "$scenes/$scene.json" \
        "$scenes/$scene.wav" 2>&1 | sed -n 's/^==[0-9]*== Collected : //p')
      [ -n "$count" ] && echo "scene.$scene.instructions: $count"
      ;;
  esac
done

# Each vector kernel against its plain twin (per call on a quantum's work).
build-release/bench/kernels/kernels-bench

# One visualizer frame (particle step and drawing) on a 900 x 600 image.
build-release/bench/viz/viz-bench

# One highway frame of the densest chart (1200 x 220), a game frame of a
# 100 000-note song, a 1 MB MIDI import and a 16 MB one of stacked notes.
build-release/bench/play/play-bench 2>/dev/null

# The practice tools on a 16-track General MIDI file: the band's onsets in an
# offline render against the file's times, the key that ends a wait until
# the song moves again, and the band's render load at a 256-frame buffer.
build-release/bench/practice/practice-bench 2>/dev/null

# Held notes per instrument in the chaos mode under half of real time, in
# blocks of 256 frames and of 128 (polyphony.ID.frames128).
build-release/bench/polyphony/polyphony-bench
build-release/bench/polyphony/polyphony-bench 128

# One minute of the soak: xruns, memory growth and render-quantum p99.
QT_QPA_PLATFORM=offscreen build-release/bench/soak/soak-bench 60
# The same at 128 frames a block (soak.NAME.frames128).
QT_QPA_PLATFORM=offscreen build-release/bench/soak/soak-bench 60 128 | sed 's/^\(soak\.[a-z0-9_]*\):/\1.frames128:/'

# Sampled variants: selection to "SAMPLED" (median over every variant) and
# held notes of the sampled grand piano under half of real time.
build-release/bench/variants/variants-bench 2>/dev/null

# Input latencies (medians): key to voice, bridge frame to expression.
build-release/bench/latency/latency-bench 2>/dev/null

# MIDI out latencies (medians) to a JACK server with the dummy driver at 16
# frames a period: key to note-on, bridge frame to controller message.
build-release/bench/midiout/midiout-bench 16 2>/dev/null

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

# A 60 s export while the piano plays chords in the chaos mode: the writer
# thread's share of one core, and the quanta it dropped.
LIDOPHONE_AUDIO=null build-release/bench/export/export-bench 60 2>/dev/null

# Resident memory with one sampled variant loaded (the church organ).
script="$(mktemp)"
printf 'wait 300\nclick start-btn\nwait 500\nselect sound-variant harmonium:church\nwait 4000\nexpect-text header-status SAMPLED\nprint-rss\nquit\n' > "$script"
out=$(QT_QPA_PLATFORM=offscreen LIDOPHONE_AUTOMATION="$script" build-release/src/host/lidophone 2>/dev/null || true)
rm -f "$script"
rss=$(echo "$out" | sed -n 's/^rss_mb: //p')
[ -n "$rss" ] && echo "variant.rss_mb: $rss MB"

# The window on a real X server (Xvfb), measured from outside: exec to the
# first viewable window and resident memory 1 s later, beside an empty Qt
# Widgets window (a QLabel of 1400 x 900) started by turns with it, best of
# five; then CPU over 30 s with audio started and nothing sounding (cymatics,
# 15 000 particles, 1400 x 900), the same with the window unmapped as on
# minimising, and resident memory while idle beside the empty window.
if command -v Xvfb >/dev/null; then
  display=""
  for n in $(seq 150 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  if [ -n "$display" ]; then
    Xvfb "$display" -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    home="$(mktemp -d)"
    script="$(mktemp)"
    printf 'wait 300\nclick start-btn\nwait 800\nclick tutorial-skip\nwait 3600000\n' > "$script"
    (
      export DISPLAY="$display" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home"
      chmod 700 "$home"
      build-release/bench/window/window-bench startup 5 build-release/bench/window/empty-window -- \
        build-release/src/host/lidophone 2>/dev/null || echo "window-bench startup failed" >&2
      LIDOPHONE_AUDIO=null LIDOPHONE_AUTOMATION="$script" build-release/bench/window/window-bench idle 30 3000 \
        build-release/bench/window/empty-window -- build-release/src/host/lidophone 2>/dev/null \
        || echo "window-bench idle failed" >&2
    )
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$home" "$script"
  fi
else
  echo "window figures skipped: Xvfb is not installed" >&2
fi

load_average end
