#!/usr/bin/env bash
# The main job: set-up, build, a seeded demo database, the reference
# application server on loopback, and the screen against them. The server
# stops when the session ends.
#
#   scripts/run.sh [--headless] [--reset]
#
# The demo database is seeded on the first run and kept afterwards, so the
# changes made in the demo survive; --reset seeds it again.
set -euo pipefail
cd "$(dirname "$0")/.."
HEADLESS=0
RESET=0
for arg in "$@"; do
  case "$arg" in
    --headless) HEADLESS=1 ;;
    --reset) RESET=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $arg (use --headless, --reset)" >&2; exit 2 ;;
  esac
done
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
BIN="$BUILD_DIR/bin"
DEMO=${DEMO_DIR:-demo}
# Everything the demo makes (its folder, the database with its -wal and -shm
# files, the server's output and log, the shell's settings with crypto.key)
# is the user's alone; the set-up and the build above keep the usual modes.
umask 077
mkdir -p "$DEMO"
chmod -R go-rwx "$DEMO"   # a folder made by an older version of this script, too
DB="$DEMO/sup09401.db"

if [ "$RESET" = 1 ] || [ ! -f "$DB" ]; then
  "$BIN/appserver" seed --db "$DB" >/dev/null
  echo "run.sh: demo database seeded: $DB"
else
  echo "run.sh: keeping the demo database $DB with its changes (--reset seeds it again)"
fi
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
  {
    echo "server.host = 127.0.0.1"
    echo "branch = 0002"
    echo "database.kind = sqlite"
    echo "crypto.key = $(head -c 24 /dev/urandom | base64)"
  } >"$CONF"
fi
export SUP_SERVER_PORT=$PORT SUP_DATABASE_PATH="$DB"

echo "run.sh: $DEMO/ holds the demo database (sup09401.db), the shell's settings (erpshell.conf, with"
echo "        its crypto.key) and the server's output and log (appserver.out, appserver.log)"
echo "run.sh: application server on 127.0.0.1:$PORT; it stops when the shell ends"
if [ "$HEADLESS" = 1 ] || [ ! -x "$BIN/erpshell" ] || ! "$BIN/erpshell" --has-desktop >/dev/null 2>&1; then
  echo "run.sh: running the demo session scripts/demo-session.txt headless"
  "$BIN/erpshell" --config "$CONF" --headless --script scripts/demo-session.txt
elif [ -n "${DISPLAY:-}" ]; then
  echo "run.sh: the window opens on display $DISPLAY; close it (Suprimentos > Sair) or press Ctrl+C here to stop"
  "$BIN/erpshell" --config "$CONF"
else
  echo "run.sh: there is no display here, so the window opens on a virtual display (Xvfb) that nobody sees;"
  echo "        press Ctrl+C here to stop it. To see the window, run this from a desktop session (DISPLAY set);"
  echo "        to see the demo as a trace instead: scripts/run.sh --headless"
  xvfb-run -a "$BIN/erpshell" --config "$CONF"
fi
