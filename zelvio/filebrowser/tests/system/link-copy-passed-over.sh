#!/usr/bin/env bash
# Copying a symbolic link in the two-row window under Xvfb, as the user does it: the
# link (to a folder beside it) is picked with the arrow key, Ctrl+C, a click in the
# other row and Ctrl+V; this PC's link to the peer, then the peer's link to this PC.
# Each time the user is told once (one box, gone with Return, no Try Again coming
# back), the process log gets a line that names the link and its target, and nothing
# of the link or its folder arrives. Pictures of each box go to the output folder.
# Usage: link-copy-passed-over.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" link-copy-passed-over
need_tools Xvfb xdotool xwd xwininfo xprop python3
start_display

HERE=$ROOT/here PEER=$ROOT/peer
mkdir -p "$HERE/real" "$PEER/there"
echo inside > "$HERE/real/file.txt"
echo inside > "$PEER/there/far.txt"
ln -s real "$HERE/shortcut"
ln -s there "$PEER/way"
start_demo "$HERE" "$PEER" details
read -r _ PX PY < <(grep '^lower-first' "$ROOT/out")
sleep 0.5

copy_link() { # <from x> <from y> <name> <to x> <to y> <picture>
  # The link is the second row, after the folder it points to.
  xdotool mousemove "$1" "$2" click 1
  sleep 0.3
  xdotool key Down
  sleep 0.5
  xdotool key ctrl+c
  sleep 0.2
  xdotool mousemove "$4" "$5" click 1
  sleep 0.3
  xdotool key ctrl+v
  wait_until 10 told || fail "$3: the user was not told"
  # Without a window manager the progress dialog, shown beside the box, may hold the
  # keyboard: the box is given it, as a click on it would.
  local box
  box=$(told_in)
  xdotool windowfocus --sync "$box"
  focusshot "$6"
  xdotool key Return
  # The copy ends: its progress dialog goes, with no box left asking anything.
  wait_until 10 transfer_gone || fail "$3: the copy did not end after the box"
  told && fail "$3: a second box came after the first"
}
# The message box shown (captioned with the program's name), if any.
told_in() { xdotool search --onlyvisible --name '^Quolvex$' 2>/dev/null | head -1; }
told() { [ -n "$(told_in)" ]; }
transfer_gone() { ! xdotool search --onlyvisible --name '^Transfer Progress$' >/dev/null 2>&1; }
copy_link "$UX" "$UY" shortcut "$LX" "$LY" link-here-told
grep -q "Not copied: $HERE/shortcut (on .*) is a symbolic link to real$" "$ROOT/frame-demo.log" ||
  fail "no log line names this PC's link and its target"
# The peer's list shows itself again after the paste into it; its rows are picked after that.
refreshed() { [ "$(grep -c '^lower-rows' "$ROOT/out")" -ge 2 ]; }
wait_until 10 refreshed || fail "the peer's list did not show itself again after the paste"
sleep 0.5
copy_link "$PX" "$PY" way "$UX" "$UY" link-peer-told
grep -q "Not copied: $PEER/way (on .*) is a symbolic link to there$" "$ROOT/frame-demo.log" ||
  fail "no log line names the peer's link and its target"
shot rows-after
[ "$(ls "$PEER" | tr '\n' ' ')" = "there way " ] || fail "the peer's folder holds $(ls "$PEER" | tr '\n' ' ')"
[ "$(ls "$HERE" | tr '\n' ' ')" = "real shortcut " ] || fail "this PC's folder holds $(ls "$HERE" | tr '\n' ' ')"
echo "OK: links were passed over with a line of the log each and the user told; pictures in $OUT"
