#!/usr/bin/env bash
# Runs an end-to-end C program against the stand-in server over TCP on
# 127.0.0.1: a fresh Windows directory shared by the server and the program,
# the server started on any free port (its first line of output), the
# program told the address and port through the lines it adds to its
# database sections (TUWIN_DBEXTRA), the server stopped by its process id.
# The run fails when the program fails or when no session logged in over
# TCP. Usage: tcprun.sh QVSERVER PROGRAM [SECONDS]
set -u
server_bin=$1
program=$2
limit=${3:-120}

dir=$(mktemp -d "${TMPDIR:-/tmp}/tutcpXXXXXX") || exit 1
log="$dir/server.log"
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

: >"$dir/qvconfig.ini"
QV_WINDIR="$dir" "$server_bin" --listen 127.0.0.1 --port 0 >"$log" 2>&1 &
server_pid=$!

port=
for _ in $(seq 1 100); do
  port=$(head -n 1 "$log" 2>/dev/null)
  case "$port" in
    '' | *[!0-9]*) port= ;;
    *) break ;;
  esac
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "tcprun: the server gave no port" >&2
  cat "$log" >&2
  exit 1
fi

TUWIN_DIR="$dir" TUWIN_DBEXTRA="DB_SVADR = 127.0.0.1\nDB_PTNUM = $port" timeout "$limit" "$program"
rc=$?
if [ "$rc" -eq 0 ] && ! grep -q "logged in" "$log"; then
  echo "tcprun: no session logged in over TCP" >&2
  rc=1
fi
if [ "$rc" -ne 0 ]; then
  echo "--- server output" >&2
  cat "$log" >&2
fi
exit "$rc"
