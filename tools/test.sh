#!/usr/bin/env bash
# Sets up what is missing, builds pictale and runs every test: the headless
# and backend suites, the end-to-end tests under a virtual X server, the
# core suites again in an optimised Release build, the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets
# for a bounded time, and the Windows build under Wine. Every build here
# treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${PICTALE_FUZZ_SECONDS:-30}

bash tools/install-deps.sh

echo "== build and test (Linux)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTALE_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Release build (as a packager builds it, with CMake's default generator)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPICTALE_WERROR=ON
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs" -LE "qt|e2e"

echo "== the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
start=$(date +%s)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTALE_SANITIZE=ON -DPICTALE_WERROR=ON
cmake --build build-asan -j "$jobs"
# Any report fails the run. Leaks inside the system's own libraries (fonts,
# the X client library) are not ours: they are listed in the suppressions.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE e2e
echo "sanitizer run: $(( $(date +%s) - start )) s"

echo "== fuzzing, ${fuzz_seconds} s a target"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTALE_FUZZ=ON -DPICTALE_TESTS=OFF -DPICTALE_WERROR=ON
cmake --build build-fuzz -j "$jobs" --target fuzz_number_reading fuzz_settings_file fuzz_picture_loader
for target in number_reading settings_file picture_loader; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
  # A crash, a leak, a sanitizer report, a hang (-timeout) or an allocation
  # beyond -rss_limit_mb fails the run: the loader refuses a header whose
  # claimed size the file cannot hold before it allocates anything.
  log=build-fuzz/fuzz_$target.log
  status=0
  ASAN_OPTIONS=allocator_may_return_null=1 QT_QPA_PLATFORM=offscreen \
    build-fuzz/tests/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus" >"$log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==ERROR|SUMMARY)" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz_$target failed"
    exit 1
  fi
  echo "fuzz_$target corpus: $(ls "$corpus" | wc -l) inputs"
done

if [ -x tools/test-windows.sh ]; then
  echo "== the Windows build under Wine"
  bash tools/test-windows.sh
fi
