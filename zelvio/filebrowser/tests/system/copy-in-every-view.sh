#!/usr/bin/env bash
# Selection as the user makes it, in each of the three views of the two-row window
# under Xvfb, driven through xdotool: a click on the first file and an arrow key to
# the second, Ctrl+C, a click in the peer's list and Ctrl+V copy the second file
# only; then the first file is dragged onto the peer's list. Both arrive unchanged
# (sha256sum). Pictures of each view with an item selected and each context menu
# open go to the output folder.
# Usage: copy-in-every-view.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" copy-in-every-view
need_tools Xvfb xdotool xwd xwininfo sha256sum python3
start_display

for VIEW in icons small details; do
  HERE=$ROOT/$VIEW/here PEER=$ROOT/$VIEW/peer
  mkdir -p "$HERE" "$PEER"
  head -c 200000 /dev/urandom > "$HERE/alpha.bin"
  head -c 300000 /dev/urandom > "$HERE/beta.bin"
  echo "kept" > "$PEER/zz-kept.txt"
  start_demo "$HERE" "$PEER" "$VIEW"

  # Click the first file, the arrow key of the view's flow to the second, copy, paste.
  case $VIEW in icons) NEXT=Right ;; *) NEXT=Down ;; esac
  xdotool mousemove "$UX" "$UY" click 1
  sleep 0.3
  xdotool key "$NEXT"
  sleep 0.3
  shot "$VIEW-selected"
  xdotool key ctrl+c
  sleep 0.2
  xdotool mousemove "$LX" "$LY" click 1
  sleep 0.2
  xdotool key ctrl+v
  arrive "$PEER/beta.bin" || fail "$VIEW: Ctrl+C, Ctrl+V of the arrow-keyed file copied nothing"
  sleep 1
  same "$HERE/beta.bin" "$PEER/beta.bin" || fail "$VIEW: the pasted copy differs"
  [ -f "$PEER/alpha.bin" ] && fail "$VIEW: the file the arrow key left was copied too"

  # The context menus: over the first file, and over the peer list's empty space.
  xdotool mousemove "$UX" "$UY" click 3
  sleep 0.5
  menushot "$VIEW-item-menu"
  xdotool key Escape
  sleep 0.2
  xdotool mousemove "$LX" "$LY" click 3
  sleep 0.5
  # The View submenu opened too: Down to it, Right into it.
  xdotool key Down Right
  sleep 0.4
  menushot "$VIEW-space-menu"
  xdotool key Escape
  xdotool key Escape
  sleep 0.2

  # The drag of the first file onto the peer's list, in steps as a hand moves.
  drag_down
  arrive "$PEER/alpha.bin" || fail "$VIEW: the dragged file did not reach the peer"
  sleep 1
  same "$HERE/alpha.bin" "$PEER/alpha.bin" || fail "$VIEW: the dragged copy differs"
  kill "$DEMO_PID" 2>/dev/null
  wait "$DEMO_PID" 2>/dev/null
done
echo "OK: copied by keys and by drag in the icons, small icons and details views; pictures in $OUT"
