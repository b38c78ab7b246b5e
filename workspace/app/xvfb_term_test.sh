#!/usr/bin/env bash
# SIGTERM in a real X display while a modal dialog runs inside a folder
# window's handler (the import dialog, a child of that window): the program
# closes the dialog, shuts down as when its window closes and exits 0.
set -u

if [[ ${1:-} == --inner ]]; then
    prog=$2 dir=$3
    "$prog" --script "wait=1000;new-folder=Trip;wait=500;touch=$dir/importing;import" >"$dir/log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do [[ -e $dir/importing ]] && break; sleep 0.05; done
    [[ -e $dir/importing ]] || { echo "FAIL: the script never reached the import dialog"; cat "$dir/log"; kill "$pid"; exit 1; }
    if ! timeout 10 xdotool search --sync --onlyvisible --name '^Import Media$' >/dev/null 2>&1; then
        echo "FAIL: no import dialog"
        kill "$pid" 2>/dev/null
        exit 1
    fi
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    [[ $rc == 0 ]] || { echo "FAIL: SIGTERM under the import dialog ended the program with $rc"; cat "$dir/log"; exit 1; }
    exit 0
fi

prog=$1
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: no $tool"; exit 77; }
done
dir=$(mktemp -d /tmp/tst-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
export QV_WINDIR=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run
unset QT_QPA_PLATFORM
mkdir -m 700 "$dir/run"
timeout 28 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inner "$prog" "$dir" || exit 1
echo "SIGTERM under a modal dialog ended the program cleanly"
