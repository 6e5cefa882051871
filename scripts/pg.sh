#!/usr/bin/env bash
# A private PostgreSQL server for the tests and for trying the shared
# deployment on one machine. Its data directory lives under the build folder;
# it listens on 127.0.0.1 only, on a free port, and asks for a password. The
# password is generated at initialisation and kept in a password file (mode
# 600), so the connection text that this script prints carries no secret.
#
#   scripts/pg.sh start [DIR] [--fast]  initialises DIR on first use, starts the server, creates the
#                                       database "sup09401" and prints its connection text
#   scripts/pg.sh stop [DIR]            stops the server (nothing to do when it is not running)
#   scripts/pg.sh conninfo [DIR]        prints the connection text of the running server
#
# The server keeps what it acknowledged: fsync, synchronous_commit and
# full_page_writes on, as a deployment runs. --fast, for the tests and the
# benchmarks only, turns the three off: a crash of the machine may then lose
# or damage their data, which they make again anyway. A server already
# running in the other way is not restarted behind its users' back: start
# refuses, naming the stop that lets it start the way asked.
#
# DIR defaults to ${BUILD_DIR:-build}/pg. PostgreSQL refuses to run as root:
# run by root, the server runs as the "postgres" user (or, where there is no
# such user, a dedicated system user "suppg" made for it). The server's
# programs come from Debian's postgresql package (PG_BIN overrides).
set -euo pipefail
cd "$(dirname "$0")/.."

COMMAND=${1:-}
DIR=""
FAST=""
for arg in "${@:2}"; do
  case "$arg" in
    --fast) FAST=1 ;;
    -*) echo "pg.sh: unknown option $arg (use --fast)" >&2; exit 1 ;;
    *) [ -z "$DIR" ] || { echo "pg.sh: one folder only" >&2; exit 1; }; DIR=$arg ;;
  esac
done
DIR=${DIR:-${BUILD_DIR:-build}/pg}
DATABASE=sup09401
ROLE=sup

fail() {
  echo "pg.sh: $*" >&2
  exit 1
}

case "$COMMAND" in
  start | stop | conninfo) ;;
  *) fail "usage: scripts/pg.sh start|stop|conninfo [DIR] [--fast]" ;;
esac

mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)

PG_BIN=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
[ -n "$PG_BIN" ] && [ -x "$PG_BIN/pg_ctl" ] ||
  fail "PostgreSQL server programs not found (package postgresql: scripts/setup.sh installs it)"

# Who runs the server, and how.
SERVER_USER=""
if [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1; then
    SERVER_USER=postgres
  else
    id suppg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin suppg
    SERVER_USER=suppg
  fi
fi
as_server() {
  if [ -n "$SERVER_USER" ]; then
    (cd / && runuser -u "$SERVER_USER" -- "$@")
  else
    "$@"
  fi
}

# The server's own folder (data directory and log): DIR/server, or a folder
# under /tmp when the server user cannot reach the build folder (a checkout
# under /root, say). Its place is remembered in DIR/server-dir.
server_dir() {
  if [ -f "$DIR/server-dir" ]; then
    cat "$DIR/server-dir"
    return
  fi
  local dir="$DIR/server"
  mkdir -p "$dir"
  if [ -n "$SERVER_USER" ]; then
    chown "$SERVER_USER" "$dir"
    chmod 700 "$dir"
    if ! runuser -u "$SERVER_USER" -- test -w "$dir" 2>/dev/null; then
      rmdir "$dir"
      dir=$(mktemp -d "${TMPDIR:-/tmp}/sup-pg.XXXXXX")
      chown "$SERVER_USER" "$dir"
      echo "pg.sh: user $SERVER_USER cannot reach $DIR; the server's data go to $dir" >&2
    fi
  fi
  echo "$dir" >"$DIR/server-dir"
  echo "$dir"
}

SERVER_DIR=$(server_dir)
DATA="$SERVER_DIR/data"
PASSFILE="$DIR/passfile"
LOG="$SERVER_DIR/server.log"

running() {
  [ -f "$DATA/PG_VERSION" ] && as_server "$PG_BIN/pg_ctl" -D "$DATA" status >/dev/null 2>&1
}

conninfo() {
  local port
  port=$(cat "$DIR/port")
  echo "host=127.0.0.1 port=$port dbname=$DATABASE user=$ROLE passfile=$PASSFILE connect_timeout=10"
}

# The server's first start: a cluster whose only role is $ROLE, with a
# random password that only the password file holds.
initialise() {
  as_server rm -rf "$DATA"
  local password pwfile
  password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=\n')
  pwfile="$SERVER_DIR/initial-password"
  (umask 077 && printf '%s\n' "$password" >"$pwfile")
  [ -n "$SERVER_USER" ] && chown "$SERVER_USER" "$pwfile"
  if ! as_server "$PG_BIN/initdb" -D "$DATA" -U "$ROLE" --pwfile="$pwfile" --auth=scram-sha-256 \
    --encoding=UTF8 --locale=C >"$DIR/initdb.log" 2>&1; then
    rm -f "$pwfile"
    cat "$DIR/initdb.log" >&2
    fail "initdb failed"
  fi
  rm -f "$pwfile"
  # Loopback TCP only. Durability is set at every start (see durability
  # below), never here.
  as_server sh -c "cat >>'$DATA/postgresql.conf'" <<'EOF'

# scripts/pg.sh
listen_addresses = '127.0.0.1'
unix_socket_directories = ''
max_connections = 300
log_min_messages = warning
EOF
  (umask 077 && printf '127.0.0.1:*:*:%s:%s\n' "$ROLE" "$password" >"$PASSFILE")
}

# A port that nothing listens on right now.
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "no free port found"
}

# "on" or "off" for the three settings together; given on the server's
# command line, so that it holds over whatever postgresql.conf says (a data
# directory made by an older version of this script turned them off there).
durability() {
  if [ -n "$FAST" ]; then echo off; else echo on; fi
}

# The running server's fsync, as it reports it.
running_fsync() {
  local info
  info=$(conninfo)
  "$PG_BIN/psql" "${info/dbname=$DATABASE/dbname=postgres}" -XAtq -c "SHOW fsync" 2>/dev/null || echo unknown
}

start() {
  local mode
  mode=$(durability)
  if running; then
    local actual
    actual=$(running_fsync)
    if [ "$actual" != "$mode" ]; then
      local asked="without --fast"
      [ -n "$FAST" ] && asked="with --fast"
      fail "the server in $DIR runs with fsync=$actual, not as asked ($asked); stop it first: scripts/pg.sh stop $DIR"
    fi
    conninfo
    return
  fi
  [ -f "$DATA/PG_VERSION" ] && [ -f "$PASSFILE" ] || initialise
  local started=""
  for _ in 1 2 3 4 5; do
    local port
    port=$(free_port)
    if as_server "$PG_BIN/pg_ctl" -D "$DATA" -l "$LOG" -w -t 60 \
      -o "-p $port -c fsync=$mode -c synchronous_commit=$mode -c full_page_writes=$mode" start >/dev/null 2>&1; then
      echo "$port" >"$DIR/port"
      started=yes
      break
    fi
    running && as_server "$PG_BIN/pg_ctl" -D "$DATA" -m immediate -w stop >/dev/null 2>&1 || true
  done
  if [ -z "$started" ]; then
    tail -n 30 "$LOG" >&2 2>/dev/null || true
    fail "the PostgreSQL server did not start (log: $LOG)"
  fi
  local info exists
  info=$(conninfo)
  exists=$("$PG_BIN/psql" "${info/dbname=$DATABASE/dbname=postgres}" -XAtq \
    -c "SELECT 1 FROM pg_database WHERE datname = '$DATABASE'") || fail "cannot connect to the server"
  if [ "$exists" != "1" ]; then
    "$PG_BIN/psql" "${info/dbname=$DATABASE/dbname=postgres}" -XAtq -c "CREATE DATABASE $DATABASE" >/dev/null ||
      fail "cannot create the database $DATABASE"
  fi
  echo "$info"
}

stop() {
  if running; then
    as_server "$PG_BIN/pg_ctl" -D "$DATA" -m fast -w -t 60 stop >/dev/null
  fi
}

case "$COMMAND" in
  start) start ;;
  stop) stop ;;
  conninfo)
    running || fail "the PostgreSQL server is not running"
    conninfo
    ;;
esac
