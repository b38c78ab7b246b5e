#!/usr/bin/env bash
# The program in a real X display: on an empty Windows directory it starts,
# its main window appears, a new folder is made through the Folder menu,
# the window is written to tessarin-main.png in the given folder, and the
# program closes and exits 0.
set -u

# Inside the display: the program with its test steps, and xdotool
# waiting for the main window by its title.
if [[ ${1:-} == --inner ]]; then
    prog=$2 png=$3 dir=$4
    "$prog" --script "wait=1500;new-folder=Holiday;wait=500;shot=$png;quit" >"$dir/log" 2>&1 &
    pid=$!
    if ! timeout 20 xdotool search --sync --onlyvisible --name '^Tessarin Workspace$' >/dev/null 2>&1; then
        echo "FAIL: no main window"
        kill "$pid" 2>/dev/null
        exit 1
    fi
    wait "$pid"
    rc=$?
    [[ $rc == 0 ]] || { echo "FAIL: the program exited with $rc"; cat "$dir/log"; exit 1; }
    exit 0
fi

prog=$1
outdir=$2
dir=$(mktemp -d /tmp/tsx-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
export QV_WINDIR=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run
unset QT_QPA_PLATFORM
mkdir -m 700 "$dir/run"
png=$outdir/tessarin-main.png
rm -f "$png"

timeout 28 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inner "$prog" "$png" "$dir" || exit 1

[[ -s $png ]] || { echo "FAIL: no $png"; exit 1; }
read -r w h < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$png")
(( w >= 800 && h >= 600 )) || { echo "FAIL: $png is ${w}x${h}"; exit 1; }
if command -v identify >/dev/null 2>&1; then
    colours=$(identify -format '%k' "$png")
    (( colours > 1 )) || { echo "FAIL: $png has one colour"; exit 1; }
fi
echo "main window ${w}x${h} written to $png"
