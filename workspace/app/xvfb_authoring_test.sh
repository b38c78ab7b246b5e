#!/usr/bin/env bash
# The authoring tool in a real X display (1024 x 768): on an empty Windows
# directory the program starts, the main window's "Authoring Tool" command
# opens the authoring window, a ClearBook and a slide are made through its
# menus, the Text tool of the object toolbar is pressed and xdotool clicks a
# label onto the slide,
# the screen is written to authoring-xvfb.png in the given folder, and the
# program saves the slide and exits 0. The white slide view must stand where
# the fitted layout puts it in the authoring window's client area: 10 pixels
# below its top (or from its side), centred the other way, with the
# screen's proportions, and the label must have drawn its text.
set -u

if [[ ${1:-} == --inner ]]; then
    prog=$2 png=$3 dir=$4
    # The program opens the slide and presses the Text tool, then waits
    # while xdotool clicks at (100, 100) of the slide view through the X
    # server.
    "$prog" --script "wait=1500;authoring;wait=800;new-clearbook=Book;wait=300;new-slide=Slide;wait=800;tool=TextObject;author-geometry;touch=$dir/ready;wait-file=$dir/clicked;wait=500;screen-shot=$png;save-slide;wait=300;quit" \
        >"$dir/log" 2>&1 &
    pid=$!
    for _ in $(seq 200); do [[ -e $dir/ready ]] && break; sleep 0.05; done
    read -r _ sx sy _ < <(grep '^slide-view ' "$dir/log")
    if [[ -n ${sy:-} ]]; then
        xdotool mousemove $((sx + 100)) $((sy + 100)) click 1
        sleep 0.2
    else
        echo "FAIL: no slide view"
    fi
    touch "$dir/clicked"
    wait "$pid"
    rc=$?
    [[ $rc == 0 ]] || { echo "FAIL: the program exited with $rc"; cat "$dir/log"; exit 1; }
    exit 0
fi

prog=$1
outdir=$2
for tool in xvfb-run xdotool convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: no $tool"; exit 77; }
done
dir=$(mktemp -d /tmp/tsa-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
export QV_WINDIR=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run
unset QT_QPA_PLATFORM
mkdir -m 700 "$dir/run"
png=$outdir/authoring-xvfb.png
rm -f "$png"

timeout 28 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inner "$prog" "$png" "$dir" || exit 1

[[ -s $png ]] || { echo "FAIL: no $png"; cat "$dir/log"; exit 1; }
read -r _ cx cy cw ch < <(grep '^authoring-client ' "$dir/log")
[[ -n ${ch:-} ]] || { echo "FAIL: no authoring window"; cat "$dir/log"; exit 1; }
# The fitted view: the screen's proportions (1024 x 768), a 10-pixel margin
# on the tighter side, centred on the other.
read -r x y w h < <(python3 -c '
import sys
cw, ch = int(sys.argv[1]), int(sys.argv[2])
r = 1024 / 768
if cw >= ch * r:
    h = ch - 20; w = int(h * r); print((cw - w) // 2, 10, w, h)
else:
    w = cw - 20; h = int(w / r); print(10, (ch - h) // 2, w, h)' "$cw" "$ch")
(( x += cx, y += cy ))
echo "client ${cw}x${ch}+${cx}+${cy}, slide view expected ${w}x${h}+${x}+${y}"
grep '^slide-view ' "$dir/log"

pixel() { convert "$png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F; }
fail=0
# Just inside the four corners: white.
for xy in "$((x + 2)) $((y + 2))" "$((x + w - 3)) $((y + 2))" "$((x + 2)) $((y + h - 3))" "$((x + w - 3)) $((y + h - 3))"; do
    v=$(pixel $xy); [[ $v == FFFFFF ]] || { echo "FAIL: ($xy) is $v, not the white slide"; fail=1; }
done
# Just outside it, where the client area is: not white.
for xy in "$((x + w / 2)) $((y - 3))" "$((x + w / 2)) $((y + h + 2))" "$((x - 3)) $((y + h / 2))" "$((x + w + 2)) $((y + h / 2))"; do
    read -r px py <<<"$xy"
    (( px >= cx && py >= cy && px < cx + cw && py < cy + ch )) || continue
    v=$(pixel $xy); [[ $v != FFFFFF ]] || { echo "FAIL: ($xy) is white outside the slide view"; fail=1; }
done
# The label clicked at (100, 100) of the view: its text in its 80 x 30.
colours=$(convert "$png" -crop "80x30+$((x + 100))+$((y + 100))" -format '%k' info:)
(( colours > 1 )) || { echo "FAIL: no label at (100, 100) of the slide view"; fail=1; }
(( fail == 0 )) || exit 1
echo "authoring window written to $png"
