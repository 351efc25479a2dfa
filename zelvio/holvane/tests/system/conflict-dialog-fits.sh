#!/usr/bin/env bash
# The File Conflict dialog on a 1366x768 screen at the display scales 1 and 2: it lies
# wholly on the screen, does not scroll, and its OK and Cancel show whole inside it. A
# picture of each goes to the output folder.
# Usage: conflict-dialog-fits.sh <holvane_conflict_demo> <output folder>
set -uo pipefail
DEMO=$1 OUT=$2 SCREEN=1366x768
XWD2PNG=$(dirname "$0")/xwd2png.py
source "$(dirname "$0")/../../../../scripts/test-harness.sh"
for tool in Xvfb xwd xdotool python3; do command -v "$tool" >/dev/null || skip "$tool is needed"; done
mkdir -p "$OUT"
ROOT=$(mktemp -d)
DEMO_PID=
cleanup() {
  [ -n "$DEMO_PID" ] && kill "$DEMO_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$ROOT"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; cat "$ROOT/out" 2>/dev/null; exit 1; }

start_xvfb "$ROOT/display" "$SCREEN" || skip "Xvfb did not start"
export DISPLAY=:$(cat "$ROOT/display")
export HOME=$ROOT XDG_CONFIG_HOME=$ROOT/config XDG_DATA_HOME=$ROOT/data XDG_RUNTIME_DIR=$ROOT/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Inside <outer> (x y w h, in that order on the line of <name>), in whole.
inside() { # <outer line> <inner line>
  awk -v o="$1" -v i="$2" 'BEGIN { split(o, a, " "); split(i, b, " ");
    exit !(b[2] >= a[2] && b[3] >= a[3] && b[2] + b[4] <= a[2] + a[4] && b[3] + b[5] <= a[3] + a[5]) }'
}
for SCALE in 1 2; do
  QT_SCALE_FACTOR=$SCALE QT_QPA_PLATFORM=xcb "$DEMO" > "$ROOT/out" 2>"$ROOT/err" &
  DEMO_PID=$!
  wait_until 10 grep -q '^ready' "$ROOT/out" || fail "scale $SCALE: the dialog did not open"
  screen=$(grep '^screen' "$ROOT/out") dialog=$(grep '^dialog' "$ROOT/out")
  echo "scale $SCALE: $screen; $dialog; $(grep -E '^(ok|cancel|scrolls)' "$ROOT/out" | tr '\n' ';')"
  w=$(xdotool search --onlyvisible --name '^File Conflict$' | head -1)
  [ -n "$w" ] && xdotool mousemove --window "$w" 4 4 && sleep 0.5
  xwd -root -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/conflict-dialog-scale-$SCALE.png"
  inside "$screen" "$dialog" || fail "scale $SCALE: the dialog does not fit the screen's available area"
  grep -qx 'scrolls 0' "$ROOT/out" || fail "scale $SCALE: the dialog scrolls"
  for b in ok cancel; do
    grep -qx "$b-visible 1" "$ROOT/out" || fail "scale $SCALE: $b is not shown whole"
    inside "$dialog" "$(grep "^$b " "$ROOT/out")" || fail "scale $SCALE: $b lies outside the dialog"
  done
  kill "$DEMO_PID" 2>/dev/null
  wait "$DEMO_PID" 2>/dev/null
  DEMO_PID=
done
echo "OK: the File Conflict dialog fits 1366x768 at scales 1 and 2 with OK and Cancel in sight; pictures in $OUT"
