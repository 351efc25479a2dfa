#!/usr/bin/env bash
# Simple File Transfer opened on a 1280x800 screen at the display scales 1, 1.75 and
# 2, at the size it opens at: it lies on the screen and every toolbar button shows,
# none only behind the toolbar's extension. A picture of each goes to the output folder.
# Usage: toolbar-whole-at-scales.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" toolbar-whole-at-scales
need_tools Xvfb xwd python3
SCREEN_SIZE=1280x800
start_display
mkdir -p "$ROOT/here" "$ROOT/peer"
echo a > "$ROOT/here/a.txt"
echo b > "$ROOT/peer/b.txt" # the window is ready once both lists show a row
for SCALE in 1 1.75 2; do
  export QT_SCALE_FACTOR=$SCALE
  start_demo "$ROOT/here" "$ROOT/peer" details opening-size
  read -r _ W H < <(grep '^size' "$ROOT/out")
  read -r _ N NAMES < <(grep '^toolbar-hidden' "$ROOT/out")
  echo "scale $SCALE: opens at ${W}x$H (device-independent), toolbar buttons hidden: $N $NAMES"
  shot "scale-$SCALE"
  [ "$N" = 0 ] || fail "scale $SCALE: toolbar buttons behind the extension: $NAMES"
  # The window on the screen: its width in screen pixels within the screen's.
  awk -v w="$W" -v s="$SCALE" 'BEGIN { exit !(w * s <= 1280 + 0.5) }' || fail "scale $SCALE: ${W} wide does not fit"
  kill "$DEMO_PID" 2>/dev/null
  wait "$DEMO_PID" 2>/dev/null
  unset QT_SCALE_FACTOR
done
echo "OK: the toolbar shows whole at scales 1, 1.75 and 2 on 1280x800; pictures in $OUT"
