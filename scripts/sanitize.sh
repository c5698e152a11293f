#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs them; any sanitizer report fails the run.
# Usage: scripts/sanitize.sh asan|tsan [--no-widgets] [CTEST ARGS...]
#   e.g. scripts/sanitize.sh tsan -R EndToEnd
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer (no recovery, leaks checked) on the
#         unit, integration (spreadsheet included) and widget tests, in build-fuzz/ (the same
#         clang build as the fuzz targets of scripts/fuzz.sh, so CI compiles the program once
#         for both). --no-widgets leaves the widget tests out (what CI does: Qt's start-up
#         under AddressSanitizer makes them the longest part).
#   tsan: ThreadSanitizer on the tests of the program's threads (one binary, thread_tests),
#         in build-tsan/.
# Every process the tests start (the program, instrument-sim) writes its reports to
# <build>/sanitizer-reports/, so a report from a child process fails the run as well; the
# reports are printed at the end. Suppressions (third-party libraries only) are in
# scripts/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
shift || true
widgets=1
if [ "${1:-}" = "--no-widgets" ]; then
  widgets=0
  shift
fi
here=$(pwd)
supp="$here/scripts/sanitizers"
case "$mode" in
  asan)
    build=build-fuzz
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTERMIVOX_BUILD_FUZZ=ON \
      -DTERMIVOX_BUILD_TESTS=ON -DTERMIVOX_BUILD_BENCH=OFF >/dev/null
    targets=(unit_tests integration_tests spreadsheet_tests)
    if [ $widgets -eq 1 ]; then
      targets+=(widget_tests)
    else
      set -- -L 'unit|integration' "$@"
    fi
    ;;
  tsan)
    build=build-tsan
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTERMIVOX_TSAN=ON \
      -DTERMIVOX_BUILD_TESTS=ON -DTERMIVOX_BUILD_BENCH=OFF >/dev/null
    targets=(thread_tests)
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan [ctest arguments]" >&2
    exit 2
    ;;
esac
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

reports="$here/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
common="log_path=$reports/report:print_summary=1"
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common:print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="$common:halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$build" --output-on-failure -j 2 "$@" || status=1
if compgen -G "$reports/report*" >/dev/null; then
  status=1
  for f in "$reports"/report*; do
    echo "==== $f"
    cat "$f"
  done
fi
if [ $status -ne 0 ]; then
  echo "sanitize.sh $mode: FAILED (test failures or sanitizer reports above)"
else
  echo "sanitize.sh $mode: clean"
fi
exit $status
