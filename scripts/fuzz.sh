#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz/, builds their seed corpora from the real program and the simulated
# Instruments, and runs every target for SECONDS seconds (default 60) on its corpus.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   e.g. scripts/fuzz.sh 600 port_map
# With FUZZ_RUNS=N set, each target runs N inputs from a fixed random seed instead (what
# CI does, so that its result does not depend on the machine's speed).
# Corpora grow in build-fuzz/corpus/<target>/; a crash leaves its input in
# build-fuzz/findings/<target>/ (and its report in build-fuzz/findings/<target>.log) and
# ends the script with a failure. To replay one input: build-fuzz/fuzz/<target>_fuzzer FILE
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(temperature_stream block_replies settings_file instrument_file port_map
           text_log_existing modbus_console xmodem_receive alarm_config scada_requests
           history_store unasked_bytes plant_config)
fi
build=build-fuzz
# The same configuration as scripts/sanitize.sh asan: one clang build serves the fuzz targets
# and the sanitized tests.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTERMIVOX_BUILD_FUZZ=ON \
  -DTERMIVOX_BUILD_TESTS=ON -DTERMIVOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
"$build/fuzz/make_fuzz_seeds" "$seeds"
limit=(-max_total_time="$seconds")
what="$seconds s"
if [ -n "${FUZZ_RUNS:-}" ]; then
  limit=(-runs="$FUZZ_RUNS" -seed=1)
  what="$FUZZ_RUNS runs"
fi
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n "$seeds/$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t: $what"
  log="$build/findings/$t.log"
  if ! "$build/fuzz/${t}_fuzzer" "${limit[@]}" -timeout=60 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    status=1
    echo "   FINDING: see $log and $findings/"
  fi
  for stat in number_of_executed_units average_exec_per_sec peak_rss_mb; do
    grep -m1 "^stat::$stat" "$log" | sed 's/^/   /' || true
  done
  grep -Eo "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*" "$log" | tail -1 | sed 's/^/   /' || true
done
exit $status
