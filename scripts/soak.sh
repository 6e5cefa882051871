#!/usr/bin/env bash
# A bounded soak of the reference server (not part of CI): SOAK_CLIENTS (64)
# clients for SOAK_SECONDS (120) of mixed reads, posts, deletes and password
# changes. Passes when no call failed but for conflicts, the server's
# resident memory stayed flat and every accepted write is in the database.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target appserver sup_soak
BIN="$BUILD_DIR/bin"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/sup-soak-XXXXXX")
DB="$WORK/soak.db"

"$BIN/appserver" seed --db "$DB" >/dev/null
"$BIN/appserver" serve --db "$DB" --port 0 --threads "${SOAK_THREADS:-4}" >"$WORK/server.out" 2>"$WORK/server.log" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true; wait $SERVER 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do
  grep -q '^listening on ' "$WORK/server.out" 2>/dev/null && break
  sleep 0.1
done
PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$WORK/server.out" | head -n1)
[ -n "$PORT" ] || { echo "the server did not start; see $WORK/server.log" >&2; exit 1; }

status=0
"$BIN/sup_soak" --port "$PORT" --db "$DB" --pid "$SERVER" --clients "${SOAK_CLIENTS:-64}" \
  --seconds "${SOAK_SECONDS:-120}" || status=$?
kill -TERM $SERVER; wait $SERVER || true
trap - EXIT
echo "server log: $WORK/server.log"
exit $status
