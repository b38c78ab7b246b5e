#!/usr/bin/env bash
# A second start wakes the first instance and exits 0 within 2 seconds; the
# first, started with --quit-when-raised, then ends by itself. A running
# program told to end by SIGTERM shuts down cleanly (exit 0). A second start
# or a SIGTERM that comes while the first is still starting is not lost.
# The second argument is the second start's limit in milliseconds (2000).
set -u
prog=$1
limit=${2:-2000}
dir=$(mktemp -d /tmp/tsw-XXXXXX) || exit 1
export QV_WINDIR=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run
mkdir -m 700 "$dir/run"
first=""
cleanup() { [[ -n $first ]] && kill "$first" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

"$prog" --quit-when-raised >"$dir/first.log" 2>&1 & first=$!
# Up when its socket is there (the first start also makes the database).
for _ in $(seq 300); do
  compgen -G "$dir/run/Tessarin-*" >/dev/null && break
  kill -0 "$first" 2>/dev/null || { echo "FAIL: the first instance ended"; cat "$dir/first.log"; exit 1; }
  sleep 0.1
done
compgen -G "$dir/run/Tessarin-*" >/dev/null || { echo "FAIL: the first instance never listened"; exit 1; }
sleep 0.5   # until its window is up and the loop runs

start=$(date +%s%N)
timeout 20 "$prog" --quit-after-start; rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[[ $rc == 0 ]] || { echo "FAIL: the second start exited with $rc"; exit 1; }
(( ms < limit )) || { echo "FAIL: the second start took $ms ms"; exit 1; }
for _ in $(seq 50); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then echo "FAIL: the first instance was not woken"; exit 1; fi
wait "$first"; frc=$?; first=""
[[ $frc == 0 ]] || { echo "FAIL: the first instance exited with $frc"; cat "$dir/first.log"; exit 1; }

"$prog" >"$dir/term.log" 2>&1 & first=$!
for _ in $(seq 100); do compgen -G "$dir/run/Tessarin-*" >/dev/null && break; sleep 0.1; done
sleep 0.5
kill -TERM "$first"
for _ in $(seq 50); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
wait "$first"; trc=$?; first=""
[[ $trc == 0 ]] || { echo "FAIL: SIGTERM ended the program with $trc"; cat "$dir/term.log"; exit 1; }

# A second start while the first is still starting (a fresh Windows
# directory: it makes the database first): the request waits for the
# window instead of being lost.
export QV_WINDIR=$dir/fresh XDG_RUNTIME_DIR=$dir/run2
mkdir "$QV_WINDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$prog" --quit-when-raised >"$dir/early.log" 2>&1 & first=$!
for _ in $(seq 300); do compgen -G "$dir/run2/Tessarin-*" >/dev/null && break; sleep 0.02; done
timeout 10 "$prog" --quit-after-start >/dev/null 2>&1; rc=$?
[[ $rc == 0 ]] || { echo "FAIL: the early second start exited with $rc"; exit 1; }
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then echo "FAIL: a request during the start-up was lost"; exit 1; fi
wait "$first"; erc=$?; first=""
[[ $erc == 0 ]] || { echo "FAIL: the early-raised instance exited with $erc"; cat "$dir/early.log"; exit 1; }

# SIGTERM while the program is still starting: it ends through the
# orderly shutdown once its loop runs, exit 0.
export QV_WINDIR=$dir/fresh2 XDG_RUNTIME_DIR=$dir/run3
mkdir "$QV_WINDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$prog" >"$dir/earlyterm.log" 2>&1 & first=$!
for _ in $(seq 300); do compgen -G "$dir/run3/Tessarin-*" >/dev/null && break; sleep 0.02; done
kill -TERM "$first"
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
wait "$first"; trc=$?; first=""
[[ $trc == 0 ]] || { echo "FAIL: SIGTERM during the start-up ended the program with $trc"; cat "$dir/earlyterm.log"; exit 1; }
echo "second start woke the first in $ms ms; SIGTERM ended the program cleanly"
