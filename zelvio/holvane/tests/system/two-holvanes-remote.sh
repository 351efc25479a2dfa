#!/usr/bin/env bash
# The Tools page and the remote screen between two Holvanes under the harness (two
# PCs, each with its own X display, in two network namespaces). On a: the four tools,
# the drag-and-drop notice (cancelled: b is not told), then Remote Screen: b steps
# aside to "Now Connected", a's window shows b's screen (compared with xwd of b), a
# click in it reaches a window on b, so do a double and a triple click and AltGr as
# the <LVL3> key with a French layout, full screen and back, and Back To Tools returns
# both to their Tools pages. Screenshots go to the folder given as second argument.
# Usage: two-holvanes-remote.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
source "$(dirname "$0")/harness.sh"
harness_init

make_pc a; make_pc b
start_holvane a "$NA"; start_holvane b "$NB"
to_tools a b
shot a tools

# Things to see and to click on b's screen: a coloured root, the X logo, and a window
# that reports the buttons pressed in it.
DISPLAY=$DISPLAY_b xsetroot -solid '#3a6ea5'
DISPLAY=$DISPLAY_b xlogo -geometry 200x180+20+400 -bg '#f0c020' -fg '#802020' >/dev/null 2>&1 &
PIDS+=($!)
DISPLAY=$DISPLAY_b xev -geometry 200x150+560+420 -event button -event keyboard > "$ROOT/b/xev.out" 2>&1 &
PIDS+=($!)
sleep 1

# The drag-and-drop notice; Escape cancels it, and b hears nothing.
click_at a 300 260
wait_log a "Message 174" 10 || fail "a: no drag-and-drop notice"
# The box has the program's name as its title, as the main window has; it is the
# other size.
sleep 1
for w in $(DISPLAY=$DISPLAY_a xdotool search --name '^Quolvex$'); do
  DISPLAY=$DISPLAY_a xdotool getwindowgeometry "$w" | grep -q "Geometry: 600x420" && continue
  DISPLAY=$DISPLAY_a xwd -id "$w" -silent > "$ROOT/a/box.xwd" && python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/a/box.xwd" "$SHOTS/drag-drop-notice.png"
done
[ -s "$SHOTS/drag-drop-notice.png" ] || fail "a: no picture of the notice"
DISPLAY=$DISPLAY_a xdotool key Escape
sleep 1
grep -q "Entering Page: Now Connected" "$(log_of b)" && fail "b stepped aside for a cancelled notice"

# Remote Screen.
click_at a 300 328
wait_log b "Entering Page: Now Connected" 15 || fail "b did not step aside for the remote screen"
wait_log a "Entering Remote Screen" 15 || fail "a: no remote-screen window"
GEOMETRY=$(grep "Entering Remote Screen" "$(log_of a)" | tail -1 | sed -E 's/.*view at ([0-9-]+),([0-9-]+) size ([0-9]+)x([0-9]+).*/\1 \2 \3 \4/')
read -r VX VY VW VH <<< "$GEOMETRY"
[ -n "${VH:-}" ] || fail "a: the view's place was not logged"
shot b now-connected
sleep 3
shot a remote-screen
DISPLAY=$DISPLAY_b xwd -root -silent > "$ROOT/b/screen.xwd" || fail "xwd of b"
python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/b/screen.xwd" "$SHOTS/remote-captured-b.png"
python3 "$HARNESS_DIR/compare-remote.py" "$ROOT/a/shot.xwd" "$VX" "$VY" "$VW" "$VH" "$ROOT/b/screen.xwd" \
  || fail "a's window does not show b's screen"

# A click on the middle of b's xev window, at its place in a's picture.
read -r CX CY <<< "$(python3 - "$VW" "$VH" <<'PY'
import sys
cw, ch = int(sys.argv[1]), int(sys.argv[2])
dw, dh = 800, 600
m = dh / dw
w, h = min(cw, dw), min(ch, dh)
if w < cw and h < ch:
    w, h = min(cw, int(ch / m)), min(ch, int(cw * m))
if (w, h) != (dw, dh):
    if h > w * m: h = int(w * m)
    else: w = int(h / m)
left, top = (cw - w) // 2, (ch - h) // 2
print(left + (660 * w + dw - 1) // dw, top + (495 * h + dh - 1) // dh)
PY
)"
DISPLAY=$DISPLAY_a xdotool mousemove $((VX + CX)) $((VY + CY)) sleep 0.3 click 1
wait_until 5 grep -q ButtonRelease "$ROOT/b/xev.out"
grep -q ButtonPress "$ROOT/b/xev.out" || fail "the click did not reach b's display"
grep -q ButtonRelease "$ROOT/b/xev.out" || fail "the button's release did not reach b's display"
read -r BX BY <<< "$(DISPLAY=$DISPLAY_b xdotool getmouselocation | sed -E 's/x:([0-9]+) y:([0-9]+).*/\1 \2/')"
[ "${BX:-0}" -ge 650 ] && [ "$BX" -le 670 ] && [ "$BY" -ge 485 ] && [ "$BY" -le 505 ] \
  || fail "b's pointer is at $BX,$BY, not where a clicked (660,495)"

# A double and a triple click: every press reaches b, the second and third of a quick
# series too.
DISPLAY=$DISPLAY_a xdotool click --repeat 2 --delay 120 1 sleep 0.5 click --repeat 3 --delay 120 1
releases_at_least() { [ "$(grep -c "ButtonRelease event" "$ROOT/b/xev.out")" -ge "$1" ]; }
wait_until 10 releases_at_least 6
PRESSES=$(grep -c "ButtonPress event" "$ROOT/b/xev.out")
[ "$PRESSES" = 6 ] || fail "b's window counted $PRESSES presses for a click, a double and a triple click, not 6"

# AltGr pressed as the <LVL3> key (key code 92, as on-screen keyboards press it) with a
# French layout on both PCs: the euro sign and the at sign arrive on b.
for pc in a b; do display=DISPLAY_$pc; DISPLAY=${!display} setxkbmap -layout fr || fail "setxkbmap on $pc"; done
DISPLAY=$DISPLAY_b xdotool search --name '^Event Tester$' windowfocus --sync
CODES=$(DISPLAY=$DISPLAY_a xkbcomp -xkb "$DISPLAY_a" - 2>/dev/null)
code_of() { sed -nE "s/^\s*<$1>\s*=\s*([0-9]+);.*/\1/p" <<< "$CODES" | head -1; }
LVL3=$(code_of LVL3) E=$(code_of AD03) AT=$(code_of AE10)
[ "$LVL3" = 92 ] || fail "a's keyboard has no <LVL3> key at 92 ($LVL3)"
DISPLAY=$DISPLAY_a xdotool keydown "$LVL3" key "$E" key "$AT" keyup "$LVL3"
wait_until 10 grep -q "keysym 0x40, at" "$ROOT/b/xev.out"
grep -q "keysym 0x20ac, EuroSign" "$ROOT/b/xev.out" || fail "AltGr (<LVL3>) and E did not type the euro sign on b"
grep -q "keysym 0x40, at" "$ROOT/b/xev.out" || fail "AltGr (<LVL3>) and à did not type the at sign on b"

# Full screen through the View menu, and back with the floating button.
FRAME=$(DISPLAY=$DISPLAY_a xdotool search --name '^Remote Connection$' | head -1)
[ -n "$FRAME" ] || fail "a: no Remote Connection window"
DISPLAY=$DISPLAY_a xdotool mousemove --window "$FRAME" 60 10 click 1 sleep 0.5 key Down Return
sleep 1
shot a remote-full-screen
DISPLAY=$DISPLAY_a xdotool mousemove 50 25 click 1
shot a remote-full-screen-left

# Back To Tools through the File menu.
DISPLAY=$DISPLAY_a xdotool mousemove --window "$FRAME" 18 10 click 1
shot a remote-file-menu
DISPLAY=$DISPLAY_a xdotool mousemove --window "$FRAME" 50 33 click 1
wait_log a "Leaving Remote Screen" 10 || fail "a: Back To Tools did not close the remote screen"
wait_until 10 log_count_at_least b "Entering Page: Tools" 2 || fail "b did not return to its Tools page"
wait_window a Quolvex 2 || fail "a's main window is not back"
wait_until 2 window_gone a "Remote Connection" || fail "a's remote window is still open"
shot a back-to-tools
shot b back-to-tools-b
echo PASS
