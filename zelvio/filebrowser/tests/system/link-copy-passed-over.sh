#!/usr/bin/env bash
# Copying a symbolic link in the two-row window under Xvfb, as the user does it: the
# link (to a folder beside it) is picked by typing its name, Ctrl+C, a click in the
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
  xdotool mousemove "$1" "$2" click 1
  sleep 0.3
  xdotool type --delay 60 "$3"
  sleep 0.5
  xdotool key ctrl+c
  sleep 0.2
  xdotool mousemove "$4" "$5" click 1
  sleep 0.3
  xdotool key ctrl+v
  wait_until 10 box_up || fail "$3: the user was not told"
  focusshot "$6"
  xdotool key Return
  sleep 1.5
  box_up && fail "$3: a second box came after the first"
}
copy_link "$UX" "$UY" shortcut "$LX" "$LY" link-here-told
grep -q "Not copied: $HERE/shortcut (on .*) is a symbolic link to real$" "$ROOT/frame-demo.log" ||
  fail "no log line names this PC's link and its target"
copy_link "$PX" "$PY" way "$UX" "$UY" link-peer-told
grep -q "Not copied: $PEER/way (on .*) is a symbolic link to there$" "$ROOT/frame-demo.log" ||
  fail "no log line names the peer's link and its target"
shot rows-after
[ "$(ls "$PEER" | tr '\n' ' ')" = "there way " ] || fail "the peer's folder holds $(ls "$PEER" | tr '\n' ' ')"
[ "$(ls "$HERE" | tr '\n' ' ')" = "real shortcut " ] || fail "this PC's folder holds $(ls "$HERE" | tr '\n' ' ')"
echo "OK: links were passed over with a line of the log each and the user told; pictures in $OUT"
