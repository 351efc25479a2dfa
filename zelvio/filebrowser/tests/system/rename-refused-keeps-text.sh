#!/usr/bin/env bash
# A refused rename in the two-row window under Xvfb, typed as the user types it: F2 on
# the file, "p/q", Return, and OK in the box that refuses the name. The editor stays
# open with what was typed and keeps the keyboard: Ctrl+A and Ctrl+C there copy "p/q"
# (read back with xclip), and the name corrected in place is taken. Then the pictures
# of the rows (a symbolic link among them), the properties of the link and the delete
# question for a file of the other PC.
# Usage: rename-refused-keeps-text.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" rename-refused-keeps-text
need_tools Xvfb xdotool xwd xwininfo xclip python3
start_display
# SCALE=2 SCREEN_SIZE=2048x1536 gives the pictures at another display scale.
[ -n "${SCALE:-}" ] && export QT_SCALE_FACTOR=$SCALE

HERE=$ROOT/here PEER=$ROOT/peer
mkdir -p "$HERE" "$PEER"
echo alpha > "$HERE/a.txt"
echo inside > "$PEER/b.txt"
ln -s usr/lib/some-target "$HERE/lib"
touch "$HERE/Makefile" "$HERE/notes"
start_demo "$HERE" "$PEER" details
read -r _ PX PY < <(grep '^lower-first' "$ROOT/out")
if [ -n "${SCALE:-}" ]; then
  read -r UX UY PX PY < <(awk -v s="$SCALE" '{ for (i = 1; i <= NF; i++) printf "%d ", $i * s; print "" }' <<< "$UX $UY $PX $PY")
fi
sleep 0.5
shot rows

# The first row by name is a.txt (folders first, then files by name).
xdotool mousemove "$UX" "$UY" click 1
sleep 0.3
xdotool key F2
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 20 "p/q"
xdotool key Return
sleep 1
focusshot rename-refused-box
xdotool key Return
sleep 0.7
shot rename-refused-editor
# The keys are still the editor's: its text goes to the clipboard.
TEXT=$(editor_text)
[ "$TEXT" = "p/q" ] || fail "after the refusal the keys did not reach the editor with 'p/q' (the clipboard holds '$TEXT')"
xdotool type --delay 20 "pq.txt"
xdotool key Return
arrive "$HERE/pq.txt" || fail "the name corrected in the editor was not taken"
[ -e "$HERE/a.txt" ] && fail "a.txt is still there after its rename"
grep -q "commitData called with an editor that does not belong" "$ROOT/out" &&
  fail "the view was handed an editor that was not its own"

# The properties of the link (the first row now): its type and its own size, and no
# "Created:" line where the volume keeps no birth time.
xdotool mousemove "$UX" "$UY" click 1
sleep 0.3
xdotool key ctrl+p
sleep 2
focusshot properties-link
xdotool key Escape
sleep 0.5

# Shift+Delete on the other PC's file: the question names the other computer's Trash.
xdotool mousemove "$PX" "$PY" click 1
sleep 0.3
xdotool key shift+Delete
sleep 1
focusshot delete-question
xdotool key Escape
sleep 0.5
[ -e "$PEER/b.txt" ] || fail "the file went although the question was not answered Yes"
echo "OK: a refused rename kept its text and the keys; pictures in $OUT"
