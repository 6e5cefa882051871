#!/usr/bin/env bash
# The benchmark command: set-up, build, the demo databases of three sizes
# (made once, under the build folder: 10,000, 1,000,000 and 10,000,000
# suppliers as SQLite files, the 1,000,000 in a private PostgreSQL server as
# well), then every figure beside its floor in one table on the 1,000,000,
# the operator's waits once more on the other two sizes, the floors' way
# beside the other ways of running the same reads, the two charts, and the
# unit benchmarks. See BENCHMARKS.md for how to read it.
#
#   scripts/bench.sh [--quick] [sup_bench options, e.g. --whole-list]
#
# The options go to the run of the whole table. --quick runs on small
# databases with few repetitions (a check that it all works, not figures to
# compare) and leaves its charts under the build folder instead of docs/bench.
# The PostgreSQL server (scripts/pg.sh --fast: data under build/bench/pg,
# without fsync and its kin) stops when the run ends; when it cannot be
# started or filled, its row of the table says why and the rest is measured
# as usual.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >&2
scripts/build.sh >&2   # the tables alone go to standard output
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bin"
DATA="$BUILD_DIR/bench"
mkdir -p "$DATA"

QUICK=""
ARGS=()
for a in "$@"; do
  if [ "$a" = "--quick" ]; then QUICK=1; else ARGS+=("$a"); fi
done

# The threads are sized by the cores this process is given (its affinity, a
# cgroup's quota), as sup_bench counts them: one server thread a core, two
# on PostgreSQL, at most 64 each.
CORES=$("$BIN/sup_bench" --cores)
# The operator's waits, run on every size: the sections of that kind this
# build of sup_bench knows.
WAITS=trips,lookups
if "$BIN/sup_bench" --sections | grep -qx vdlogin; then WAITS+=,vdlogin; fi

# name, suppliers: the whole table runs on the first, the waits on all.
if [ -n "$QUICK" ]; then
  SIZES=("quick.db 20000" "quick-10k.db 10000" "quick-50k.db 50000")
  PG_DATABASE=sup_bench_quick
  ARGS+=(--quick)
  CHARTS="$DATA/charts"
else
  SIZES=("large.db 1000000" "size-10k.db 10000" "size-10m.db 10000000")
  PG_DATABASE=sup_bench_large
  CHARTS=docs/bench
fi
OPERATORS=(--operators 10000)   # the same at every size: only the supplier table grows

count() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }   # 1000000 -> 1,000,000

# A database file made once, again when the generator was rebuilt since.
# About 230 bytes a supplier on disk; refused, with the reason on standard
# output, when the free space would not hold it with a fifth to spare.
make_db() {
  local db=$1 suppliers=$2
  if [ -s "$db" ] && [ ! "$BIN/sup_make_large_db" -nt "$db" ]; then return 0; fi
  local need=$((suppliers * 230 * 6 / 5 + 64 * 1024 * 1024))
  local free=$(( $(df --output=avail -k "$DATA" | tail -n 1) * 1024 ))
  if [ -f "$db" ]; then free=$((free + $(stat -c %s "$db"))); fi
  if [ "$need" -gt "$free" ]; then
    echo "not made: $(count "$suppliers") suppliers need about $((need / 1024 / 1024)) MB under $DATA," \
         "$((free / 1024 / 1024)) MB are free"
    return 1
  fi
  echo "making $db: $(count "$suppliers") suppliers (once) ..." >&2
  "$BIN/sup_make_large_db" --db "$db" --suppliers "$suppliers" "${OPERATORS[@]}" >&2
}

read -r MAIN_DB MAIN_SUPPLIERS <<<"${SIZES[0]}"
if ! WHY=$(make_db "$DATA/$MAIN_DB" "$MAIN_SUPPLIERS"); then
  echo "sup_bench: the main database was $WHY" >&2
  exit 1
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
  if "$BIN/sup_make_large_db" --pg "$PG_INFO" --pg-database "$PG_DATABASE" --suppliers "$MAIN_SUPPLIERS" \
    "${OPERATORS[@]}" "${KEEP[@]}" >&2 2>>"$PG_LOG"; then
    touch "$STAMP"
    PG_ARGS=(--pg "$PG_INFO" --pg-database "$PG_DATABASE")
  else
    PG_ARGS=(--pg-unavailable "filling it failed: $(tail -n 1 "$PG_LOG")")
  fi
else
  PG_ARGS=(--pg-unavailable "the PostgreSQL server did not start: $(tail -n 1 "$PG_LOG")")
fi

# This run's data files (sup_bench --data), one a size; the charts read them.
RUN="$DATA/run"
rm -rf "$RUN"
mkdir -p "$RUN" "$CHARTS"

echo "## Figures beside their floors ($CORES cores given, $(nproc --all) on the machine; $(date -u +%Y-%m-%d))"
echo
echo "### The whole table, $(count "$MAIN_SUPPLIERS") suppliers"
echo
"$BIN/sup_bench" --db "$DATA/$MAIN_DB" "${PG_ARGS[@]}" "${ARGS[@]}" \
  --data "$RUN/suppliers-$MAIN_SUPPLIERS.tsv" --label "$MAIN_SUPPLIERS" 2>/dev/null
for size in "${SIZES[@]:1}"; do
  read -r db suppliers <<<"$size"
  echo
  echo "### The operator's waits, $(count "$suppliers") suppliers"
  echo
  if WHY=$(make_db "$DATA/$db" "$suppliers"); then
    "$BIN/sup_bench" --db "$DATA/$db" --only "$WAITS" ${QUICK:+--quick} \
      --data "$RUN/suppliers-$suppliers.tsv" --label "$suppliers" 2>/dev/null
  else
    echo "The database was $WHY."
  fi
done

echo
echo "### The floors' way beside the other ways of running the same reads, $(count "$MAIN_SUPPLIERS") suppliers"
echo
"$BIN/sup_bench" --db "$DATA/$MAIN_DB" --only floors ${QUICK:+--quick} \
  --data "$RUN/floors-$MAIN_SUPPLIERS.tsv" --label "$MAIN_SUPPLIERS" 2>/dev/null

echo
echo "Charts of this run (data: $RUN):"
"$BIN/sup_bench_chart" --logins "$CHARTS/logins.svg" --sizes "$CHARTS/sizes.svg" "$RUN"/*.tsv | sed 's/^/- /'
echo
if [ -x "$BIN/sup_bench_units" ]; then
  echo "## Unit benchmarks"
  echo
  MIN_TIME=0.2
  [ -n "$QUICK" ] && MIN_TIME=0.01
  SUP_BENCH_DB="$DATA/$MAIN_DB" "$BIN/sup_bench_units" --benchmark_min_time="$MIN_TIME" 2>&1 | sed 's/^/    /'
fi
