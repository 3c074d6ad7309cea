#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. Linux Release build, all tests (warnings are errors)
#   2. the same tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   3. the threaded tests under ThreadSanitizer
#   4. the Windows cross-build (mingw-w64) and its tests under Wine
#   5. a short smoke run of every fuzz target, and its saved corpus
# Ends with one line "N passed, N failed"; exits non-zero on any failure.
# Options: --only STAGE (release|asan|tsan|win|fuzz), repeatable.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash tools/deps.sh || { echo "0 passed, 1 failed"; exit 1; }

stages=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only) stages+=("$2"); shift 2 ;;
    *) echo "usage: tools/test.sh [--only release|asan|tsan|win|fuzz]..."; exit 2 ;;
  esac
done
[ ${#stages[@]} -eq 0 ] && stages=(release asan tsan win fuzz)

jobs=${QOX_JOBS:-2}
passed=0
failed=0
failures=()
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Adds a ctest run's counts to the totals.
count_ctest() {
  local log=$1 stage=$2
  local line p f t
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1)); failures+=("$stage: no test result"); return
  fi
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  p=$((t - f))
  passed=$((passed + p)); failed=$((failed + f))
  [ "$f" -ne 0 ] && failures+=("$stage: $f failed (see $log)")
}

configure_build() { # dir, extra cmake args...
  local dir=$1; shift
  rm -f "$dir.build.log"
  cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >"$dir.configure.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1
}

build_failed() { # stage, build log (the configure log when configuring failed)
  local log=$2
  [ -f "$log" ] || log=${log%.build.log}.configure.log
  failed=$((failed + 1)); failures+=("$1: build failed (see $log)")
  tail -n 40 "$log"
}

mkdir -p build
for stage in "${stages[@]}"; do
  echo "== $stage"
  case "$stage" in
    release)
      if configure_build build/release -DCMAKE_BUILD_TYPE=Release -DQOX_WARNINGS_AS_ERRORS=ON -DQOX_BUILD_BENCH=ON; then
        (cd build/release && ctest -j "$jobs" --output-on-failure) >build/release.test.log 2>&1
        count_ctest build/release.test.log release
      else build_failed release build/release.build.log; fi ;;
    asan)
      if configure_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOX_SANITIZE=address,undefined; then
        (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
          ctest -j "$jobs" --output-on-failure) >build/asan.test.log 2>&1
        count_ctest build/asan.test.log asan
      else build_failed asan build/asan.build.log; fi ;;
    tsan)
      if configure_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOX_SANITIZE=thread; then
        (cd build/tsan && TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R \
          ctest -j "$jobs" -L threaded --output-on-failure) >build/tsan.test.log 2>&1
        count_ctest build/tsan.test.log tsan
      else build_failed tsan build/tsan.build.log; fi ;;
    win)
      if configure_build build/win -DCMAKE_BUILD_TYPE=Release -DQOX_WARNINGS_AS_ERRORS=ON \
           -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake"; then
        export QOX_WINEPREFIX="$top/build/win/wineprefix"
        export WINEPREFIX="$QOX_WINEPREFIX"
        display=:$((90 + RANDOM % 100))
        Xvfb "$display" -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=$display
        tools/wine-run.sh cmd /c exit 0 >/dev/null 2>&1   # first start creates the prefix
        (cd build/win && ctest -j "$jobs" --output-on-failure) >build/win.test.log 2>&1
        count_ctest build/win.test.log win
        WINEPREFIX="$QOX_WINEPREFIX" /usr/lib/wine/wineserver -w 2>/dev/null
        kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
        unset DISPLAY
      else build_failed win build/win.build.log; fi ;;
    fuzz)
      if configure_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOX_BUILD_FUZZ=ON -DQOX_BUILD_TESTS=OFF \
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
           -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
           -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"; then
        for f in build/fuzz/fuzz/fuzz_*; do
          [ -x "$f" ] || continue
          name=$(basename "$f")
          corpus=build/fuzz/corpus/$name
          mkdir -p "$corpus"
          seeds=()
          [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
          if "$f" -max_total_time="${QOX_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
               "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
            passed=$((passed + 1))
          else
            failed=$((failed + 1)); failures+=("fuzz: $name (see build/fuzz/$name.log)")
            tail -n 30 "build/fuzz/$name.log"
          fi
        done
      else build_failed fuzz build/fuzz.build.log; fi ;;
    *) echo "unknown stage $stage"; failed=$((failed + 1)) ;;
  esac
  echo "   so far: $passed passed, $failed failed"
done

for f in "${failures[@]}"; do echo "FAILED $f"; done
for log in build/*.test.log; do
  [ -f "$log" ] && grep -E '\*\*\*Failed|Timeout|Not Run' "$log" | sed "s|^|$log: |"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
