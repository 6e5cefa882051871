#!/usr/bin/env bash
# Coverage-guided fuzzing of the frame reader, the value decoder and the
# server's request handling: libFuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own build folder.
#
#   scripts/fuzz.sh                 every target for FUZZ_SECONDS (600) each, side by side
#   scripts/fuzz.sh frame value     only these targets
#   FUZZ_MERGE=1 scripts/fuzz.sh    afterwards, merge what was found into the seed corpus
#
# A crash leaves its input as crash-* in $BUILD_DIR/findings/<target>/ and
# makes the script fail. The inputs found go to $BUILD_DIR/corpus/<target>;
# the seed corpus is tests/fuzz/corpus/<target>, which ctest replays.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-600}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(frame value request)

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$BUILD_DIR" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSUP_BUILD_GUI=OFF -DSUP_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DCMAKE_SHARED_LINKER_FLAGS="$SAN" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$BUILD_DIR/corpus/$t" "$BUILD_DIR/findings/$t"
  "$BUILD_DIR/bin/fuzz_$t" -max_total_time="$SECONDS_EACH" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/findings/$t/" \
    "$BUILD_DIR/corpus/$t" "tests/fuzz/corpus/$t" >"$BUILD_DIR/findings/$t/log.txt" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  t=${TARGETS[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: nothing found in ${SECONDS_EACH} s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD_DIR/findings/$t/log.txt" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$t: FOUND A FAULT; see $BUILD_DIR/findings/$t/" >&2
    tail -n 40 "$BUILD_DIR/findings/$t/log.txt" >&2
    status=1
  fi
done

if [ "${FUZZ_MERGE:-0}" = 1 ]; then
  for t in "${TARGETS[@]}"; do
    "$BUILD_DIR/bin/fuzz_$t" -merge=1 -max_len=65536 "tests/fuzz/corpus/$t" "$BUILD_DIR/corpus/$t" >/dev/null 2>&1
  done
fi
exit $status
