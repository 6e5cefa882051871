#!/usr/bin/env bash
# The whole test suite under AddressSanitizer (with leak checks) and
# UndefinedBehaviorSanitizer, in its own build folder. Every process the
# tests start (erpshell, appserver) is built the same way and writes any
# report to $BUILD_DIR/reports/; the run fails on a failed test or on any
# report at all. The tests' traces and logs are kept in $BUILD_DIR/tmp and
# grepped for the passwords the tests type (scripts/secrets-check.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 $SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DCMAKE_SHARED_LINKER_FLAGS="$SAN" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

# An absolute SANITIZE_BUILD_DIR stands as it is; a relative one is under the checkout.
BUILD_ABS=$(cd "$BUILD_DIR" && pwd)
REPORTS="$BUILD_ABS/reports"
KEPT="$BUILD_ABS/tmp"
rm -rf "$REPORTS" "$KEPT"
mkdir -p "$REPORTS" "$KEPT"
export TMPDIR="$KEPT" TEST_TMPDIR="$KEPT" SUP_E2E_KEEP=1
export ASAN_OPTIONS="log_path=$REPORTS/asan:detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$REPORTS/ubsan:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" || status=1
scripts/secrets-check.sh "$KEPT" || status=1

if compgen -G "$REPORTS/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  for f in "$REPORTS"/*; do
    echo "== $f" >&2
    head -n 60 "$f" >&2
  done
  status=1
fi
[ $status -eq 0 ] && echo "sanitizers: clean"
exit $status
