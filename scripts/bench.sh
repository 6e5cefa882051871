#!/usr/bin/env bash
# The benchmark command: set-up, build, the large demo database (made once,
# under the build folder, as a SQLite file and in a private PostgreSQL
# server), then every figure beside its floor in one table, followed by the
# unit benchmarks. See BENCHMARKS.md for how to read it.
#
#   scripts/bench.sh [--quick] [sup_bench options, e.g. --whole-list]
#
# --quick runs on a small database with few repetitions (a check that it all
# works, not figures to compare). The PostgreSQL server (scripts/pg.sh --fast:
# data under build/bench/pg, without fsync and its kin) stops when the run
# ends; when it cannot be started or filled, its row of the table says why
# and the rest is measured as usual.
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
  SIZE=(--suppliers 20000 --operators 600)
  PG_DATABASE=sup_bench_quick
  "$BIN/sup_make_large_db" --db "$DB" "${SIZE[@]}" >/dev/null
  ARGS+=(--quick)
else
  DB="$DATA/large.db"
  # Made once: 1,000,000 suppliers, 10,000 operators, 1/10/100/1,000 logins.
  SIZE=(--suppliers 1000000 --operators 10000)
  PG_DATABASE=sup_bench_large
  if [ ! -s "$DB" ] || [ "$BIN/sup_make_large_db" -nt "$DB" ]; then
    echo "making the large database (once) ..." >&2
    "$BIN/sup_make_large_db" --db "$DB" "${SIZE[@]}" >&2
  fi
fi

# The same rows in PostgreSQL, filled once as well: kept while the database
# records a complete fill of this size (sup_make_large_db --keep-filled) and
# the generator is not newer than the last fill.
PG_DIR="$DATA/pg"
PG_LOG="$DATA/pg.log"
PG_ARGS=()
trap 'scripts/pg.sh stop "$PG_DIR" >/dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM
if PG_INFO=$(scripts/pg.sh start "$PG_DIR" --fast 2>"$PG_LOG"); then
  STAMP="$PG_DIR/filled-$PG_DATABASE"
  KEEP=(--keep-filled)
  if [ ! -f "$STAMP" ] || [ "$BIN/sup_make_large_db" -nt "$STAMP" ]; then KEEP=(); fi
  echo "filling the PostgreSQL database $PG_DATABASE (when needed) ..." >&2
  if "$BIN/sup_make_large_db" --pg "$PG_INFO" --pg-database "$PG_DATABASE" "${SIZE[@]}" "${KEEP[@]}" \
    >&2 2>>"$PG_LOG"; then
    touch "$STAMP"
    PG_ARGS=(--pg "$PG_INFO" --pg-database "$PG_DATABASE")
  else
    PG_ARGS=(--pg-unavailable "filling it failed: $(tail -n 1 "$PG_LOG")")
  fi
else
  PG_ARGS=(--pg-unavailable "the PostgreSQL server did not start: $(tail -n 1 "$PG_LOG")")
fi

echo "## Figures beside their floors ($(nproc) cores, $(date -u +%Y-%m-%d))"
echo
"$BIN/sup_bench" --db "$DB" "${PG_ARGS[@]}" "${ARGS[@]}" 2>/dev/null
echo
if [ -x "$BIN/sup_bench_units" ]; then
  echo "## Unit benchmarks"
  echo
  MIN_TIME=0.2
  [ -n "$QUICK" ] && MIN_TIME=0.01
  SUP_BENCH_DB="$DB" "$BIN/sup_bench_units" --benchmark_min_time="$MIN_TIME" 2>&1 | sed 's/^/    /'
fi
