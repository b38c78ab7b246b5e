#!/usr/bin/env bash
# The slide show in a real X display: a first start on an empty Windows
# directory writes a folder "Pictures" with three pictures (red, green,
# blue) through the database layer; a second start opens the folder's
# window, starts the slide show, waits for the first transition to end,
# writes the screen to slideshow-xvfb.png in the given folder, ends the show
# with Esc and closes with exit code 0. The screen must show the red picture
# centred on black.
set -u

if [[ ${1:-} == --inner ]]; then
    prog=$2 png=$3 dir=$4
    p=$dir/pics
    "$prog" --script "wait=800;picture-folder=Pictures,$p/red.bmp,$p/green.bmp,$p/blue.bmp;quit" >"$dir/log1" 2>&1
    rc=$?
    [[ $rc == 0 ]] || { echo "FAIL: the first start exited with $rc"; cat "$dir/log1"; exit 1; }
    "$prog" --script "wait=800;open-folder=Pictures;wait=500;slide-show;wait-show;screen-shot=$png;key=Escape;wait=500;quit" \
        >"$dir/log2" 2>&1
    rc=$?
    [[ $rc == 0 ]] || { echo "FAIL: the second start exited with $rc"; cat "$dir/log2"; exit 1; }
    exit 0
fi

prog=$1
outdir=$2
dir=$(mktemp -d /tmp/tss-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
export QV_WINDIR=$dir XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/run
unset QT_QPA_PLATFORM
mkdir -m 700 "$dir/run" "$dir/pics"
for c in red green blue; do
    convert -size 320x240 "xc:$c" "BMP3:$dir/pics/$c.bmp" || { echo "FAIL: cannot make $c.bmp"; exit 1; }
done
png=$outdir/slideshow-xvfb.png
rm -f "$png"

timeout 28 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inner "$prog" "$png" "$dir" || exit 1

[[ -s $png ]] || { echo "FAIL: no $png"; exit 1; }
# A pixel as rrggbb.
pixel() { convert "$png" -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F; }
fail=0
# Inside the picture (320x240 centred on 1280x1024: x 480..799, y 392..631).
for xy in "640 512" "482 394" "797 629"; do
    v=$(pixel $xy); [[ $v == FF0000 ]] || { echo "FAIL: ($xy) is $v, not the red picture"; fail=1; }
done
# Around it and in the corners: black.
for xy in "477 512" "802 512" "640 389" "640 634" "2 2" "1277 1021"; do
    v=$(pixel $xy); [[ $v == 000000 ]] || { echo "FAIL: ($xy) is $v, not black"; fail=1; }
done
(( fail == 0 )) || exit 1
echo "slide show written to $png"
