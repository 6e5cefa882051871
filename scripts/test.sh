#!/usr/bin/env bash
# The test command: set-up, build, a PostgreSQL server of its own on loopback
# (scripts/pg.sh --fast: data under the build folder, made again by every
# run, so without fsync and its kin), then every test; the
# end-to-end tests run on SQLite and once more on PostgreSQL (their "pg."
# copies). The server stops however the run ends. A server that does not
# start fails the run: no test is skipped for want of it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

PG_DIR="$BUILD_DIR/pg"
trap 'scripts/pg.sh stop "$PG_DIR" || true' EXIT
trap 'exit 130' INT TERM
if ! SUP_TEST_PG_CONNINFO=$(scripts/pg.sh start "$PG_DIR" --fast); then
  echo "test.sh: the tests' PostgreSQL server did not start" >&2
  exit 1
fi
export SUP_TEST_PG_CONNINFO SUP_TEST_REQUIRE_PG=1

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
scripts/sanitize.sh   # the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
