#!/usr/bin/env bash
# A refused rename ended with the view's own keys, in the details view of both rows
# under Xvfb, typed as the user types it: a click on the first file, Down to the
# second (b.txt, then the name it was given), F2, "p/q", then Up or Down. The refusal
# comes once; after OK the editor is still open on that file with what was typed and
# keeps the keyboard (Ctrl+A, Ctrl+C there copy "p/q", read back with xclip), and the
# name corrected in place renames that file, not the row the key would have moved to.
# Pictures of the box and of the editor after it go to the output folder.
# Usage: rename-refused-arrow-keys.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" rename-refused-arrow-keys
need_tools Xvfb xdotool xwd xwininfo xprop xclip python3
start_display

HERE=$ROOT/here PEER=$ROOT/peer
mkdir -p "$HERE" "$PEER"
for d in "$HERE" "$PEER"; do for f in a b c; do echo "$f" > "$d/$f.txt"; done; done
start_demo "$HERE" "$PEER" details
read -r _ PX PY < <(grep '^lower-first' "$ROOT/out")
sleep 0.5

for ROW in upper lower; do
  if [ $ROW = upper ]; then X=$UX Y=$UY DIR=$HERE; else X=$PX Y=$PY DIR=$PEER; fi
  PREV=b.txt # the second row, renamed by each key in turn
  for KEY in Up Down; do
    NEW=b-$ROW-$KEY.txt
    xdotool mousemove "$X" "$Y" click 1
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key F2
    sleep 0.4
    xdotool key ctrl+a
    xdotool type --delay 20 "p/q"
    xdotool key "$KEY"
    wait_until 5 box_up || fail "$ROW, $KEY: no refusal came"
    focusshot "refused-$ROW-$KEY-box"
    xdotool key Return
    sleep 1
    box_up && fail "$ROW, $KEY: the refusal came a second time"
    shot "refused-$ROW-$KEY-editor"
    TEXT=$(editor_text)
    [ "$TEXT" = "p/q" ] || fail "$ROW, $KEY: after the refusal the editor did not keep 'p/q' (the clipboard holds '$TEXT')"
    xdotool type --delay 20 "$NEW"
    xdotool key Return
    arrive "$DIR/$NEW" || fail "$ROW, $KEY: the name corrected in the editor was not taken"
    [ -e "$DIR/$PREV" ] && fail "$ROW, $KEY: the name went to another row than $PREV"
    PREV=$NEW
    sleep 1
  done
  [ "$(ls "$DIR" | tr '\n' ' ')" = "a.txt $PREV c.txt " ] || fail "$DIR holds $(ls "$DIR" | tr '\n' ' ')"
done
echo "OK: Up and Down after a refused rename kept the editor and its text in both rows; pictures in $OUT"
