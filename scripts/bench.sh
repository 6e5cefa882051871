#!/usr/bin/env bash
# The benchmark command: set-up, build, the large demo database (made once,
# under the build folder), then every figure beside its floor in one table,
# followed by the unit benchmarks. See BENCHMARKS.md for how to read it.
#
#   scripts/bench.sh [--quick] [sup_bench options, e.g. --whole-list]
#
# --quick runs on a small database with few repetitions (a check that it all
# works, not figures to compare).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
scripts/build.sh >&2   # the table alone goes to standard output
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bin"
DATA="$BUILD_DIR/bench"
mkdir -p "$DATA"

QUICK=""
ARGS=()
for a in "$@"; do
  if [ "$a" = "--quick" ]; then QUICK=1; else ARGS+=("$a"); fi
done

if [ -n "$QUICK" ]; then
  DB="$DATA/quick.db"
  "$BIN/sup_make_large_db" --db "$DB" --suppliers 20000 --operators 600 >/dev/null
  ARGS+=(--quick)
else
  DB="$DATA/large.db"
  # Made once: 1,000,000 suppliers, 10,000 operators, 1/10/100/1,000 logins.
  if [ ! -s "$DB" ] || [ "$BIN/sup_make_large_db" -nt "$DB" ]; then
    echo "making the large database (once) ..." >&2
    "$BIN/sup_make_large_db" --db "$DB" --suppliers 1000000 --operators 10000 >&2
  fi
fi

echo "## Figures beside their floors ($(nproc) cores, $(date -u +%Y-%m-%d))"
echo
"$BIN/sup_bench" --db "$DB" "${ARGS[@]}" 2>/dev/null
echo
if [ -x "$BIN/sup_bench_units" ]; then
  echo "## Unit benchmarks"
  echo
  MIN_TIME=0.2
  [ -n "$QUICK" ] && MIN_TIME=0.01
  SUP_BENCH_DB="$DB" "$BIN/sup_bench_units" --benchmark_min_time="$MIN_TIME" 2>&1 | sed 's/^/    /'
fi
