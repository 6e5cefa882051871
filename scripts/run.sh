#!/usr/bin/env bash
# The main job: set-up, build, a seeded demo database, the reference
# application server on loopback, and the screen against them. The server
# stops when the session ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bin"
DEMO=${DEMO_DIR:-demo}
mkdir -p "$DEMO"
DB="$DEMO/sup09401.db"

"$BIN/appserver" seed --db "$DB" >/dev/null
"$BIN/appserver" serve --db "$DB" --port 0 >"$DEMO/appserver.out" 2>"$DEMO/appserver.log" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true; wait $SERVER 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^listening on ' "$DEMO/appserver.out" 2>/dev/null && break
  sleep 0.1
done
PORT=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$DEMO/appserver.out" | head -n1)
[ -n "$PORT" ] || { echo "the application server did not start; see $DEMO/appserver.log" >&2; exit 1; }

# The demo's own settings; the scrambling key is generated once per demo folder.
CONF="$DEMO/erpshell.conf"
if [ ! -f "$CONF" ]; then
  umask 077
  {
    echo "server.host = 127.0.0.1"
    echo "branch = 0002"
    echo "database.kind = sqlite"
    echo "crypto.key = $(head -c 24 /dev/urandom | base64)"
  } >"$CONF"
fi
export SUP_SERVER_PORT=$PORT SUP_DATABASE_PATH="$DB"

if [ "${1:-}" = "--headless" ] || [ ! -x "$BIN/erpshell" ] || ! "$BIN/erpshell" --has-desktop >/dev/null 2>&1; then
  "$BIN/erpshell" --config "$CONF" --headless --script scripts/demo-session.txt
elif [ -n "${DISPLAY:-}" ]; then
  "$BIN/erpshell" --config "$CONF"
else
  xvfb-run -a "$BIN/erpshell" --config "$CONF"
fi
