#!/usr/bin/env bash
# ./fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer targets with clang (ASan and UBSan) in build-fuzz/ and
# runs each (or those named) for SECONDS (default 60), printing
#   fuzz.TARGET.execs: N
#   fuzz.TARGET.crashes: N
# Inputs that crash are kept in build-fuzz/findings/TARGET/; what a run adds
# to a corpus stays in build-fuzz/corpus/TARGET/ (the committed corpus in
# tests/fuzz/corpus/ is only read). FUZZ_PARALLEL=N runs N targets at once.
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
[ $# -gt 0 ] && shift
parallel=${FUZZ_PARALLEL:-1}

# libFuzzer for clang 14 comes with Debian's compiler-rt package.
scripts/install-deps.sh clang-14 libclang-rt-14-dev

build=build-fuzz
nice -n 19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLIDO_FUZZ=ON -DLIDO_BUILD_APP=OFF -DLIDO_BUILD_TESTS=OFF -DLIDO_BUILD_SANITIZED=OFF >/dev/null
IFS=";" read -r -a available < "$build/fuzz-targets.txt" || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${available[@]}")
nice -n 19 cmake --build "$build" -j2 --target "${targets[@]/%/_fuzz}" >/dev/null

run_one() {
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  # Keep going after a finding so the count means something; every crashing
  # input is written to the findings folder.
  nice -n 19 "$build/tests/fuzz/${name}_fuzz" "$corpus" "tests/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 >"$log" 2>&1 || true
  # The parent's status line after each job carries the running totals:
  #   #8282: cov: 245 ft: 245 corp: 24 exec/s 4141 oom/timeout/crash: 0/0/0 time: 7s ...
  local last execs crashes found
  last=$(grep -E '^#[0-9]+: ' "$log" | tail -1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  execs=${execs:-0}
  crashes=$(sed -nE 's#.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*#\1 \2 \3#p' <<<"$last" | awk '{print $1 + $2 + $3}')
  crashes=${crashes:-0}
  found=$(find "$findings" -type f | wc -l)
  [ "$found" -gt "$crashes" ] && crashes=$found
  echo "fuzz.$name.execs: $execs"
  echo "fuzz.$name.crashes: $crashes"
}

mkdir -p "$build/logs"
status=0
pids=()
for name in "${targets[@]}"; do
  run_one "$name" > "$build/logs/$name.result" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait
for name in "${targets[@]}"; do
  cat "$build/logs/$name.result"
  grep -q "crashes: 0$" "$build/logs/$name.result" || status=1
done
exit $status
