#!/usr/bin/env bash
# Renames in the two-row window under Xvfb, typed as the user types them: a click on
# the item, Ctrl+R, the new name and Return. A file here takes the names Linux allows
# that Windows refuses ("notes: 2026", "a?b", "x*y"), a folder on the peer takes one
# too; a name longer than NAME_MAX (255 bytes) is refused with the file system's
# limit named and the item keeps its name.
# Usage: rename-to-linux-names.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" rename-to-linux-names
need_tools Xvfb xdotool xwd xwininfo sha256sum python3
start_display
# SCALE=2 SCREEN_SIZE=2048x1536 gives the pictures at another display scale.
[ -n "${SCALE:-}" ] && export QT_SCALE_FACTOR=$SCALE

HERE=$ROOT/here PEER=$ROOT/peer
mkdir -p "$HERE" "$PEER/sub"
head -c 5000 /dev/urandom > "$HERE/a.txt"
cp "$HERE/a.txt" "$ROOT/original"
echo inside > "$PEER/sub/inside.txt"
start_demo "$HERE" "$PEER" details
read -r _ PX PY < <(grep '^lower-first' "$ROOT/out")
# The window prints device-independent points; the screen's are SCALE times those.
if [ -n "${SCALE:-}" ]; then
  read -r UX UY PX PY < <(awk -v s="$SCALE" '{ for (i = 1; i <= NF; i++) printf "%d ", $i * s; print "" }' <<< "$UX $UY $PX $PY")
fi

# Clicks the item at X Y, starts the rename and types NAME over the old one.
rename_at() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.3
  xdotool key ctrl+r
  sleep 0.4
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
  sleep 0.2
}

OLD=a.txt
for NAME in "notes: 2026" "a?b" "x*y"; do
  rename_at "$UX" "$UY" "$NAME"
  [ "$NAME" = "x*y" ] && shot rename-editing
  xdotool key Return
  arrive "$HERE/$NAME" || fail "the rename of $OLD to '$NAME' was refused"
  [ -e "$HERE/$OLD" ] && fail "'$OLD' is still there after its rename to '$NAME'"
  same "$ROOT/original" "$HERE/$NAME" || fail "'$NAME' does not hold what '$OLD' held"
  OLD=$NAME
done
sleep 0.5
shot renamed-here

rename_at "$PX" "$PY" "Q&A: what?"
xdotool key Return
arrive "$PEER/Q&A: what?/inside.txt" || fail "the peer's folder was not renamed to 'Q&A: what?'"

# 256 bytes: one more than any Linux file system takes.
LONG=$(printf 'n%.0s' $(seq 256))
rename_at "$UX" "$UY" "$LONG"
xdotool key Return
sleep 1
focusshot rename-too-long
xdotool key Return
sleep 0.5
[ -e "$HERE/x*y" ] || fail "the file lost its name to a refused rename"
[ -e "$HERE/$LONG" ] && fail "a name of 256 bytes was taken"
# The properties of the renamed file and of the peer's folder, for their pictures.
xdotool mousemove "$UX" "$UY" click 1
sleep 0.3
xdotool key ctrl+p
sleep 1.5
focusshot properties-file
xdotool key Escape
sleep 0.5
xdotool mousemove "$PX" "$PY" click 1
sleep 0.3
xdotool key ctrl+p
sleep 2
focusshot properties-folder
xdotool key Escape
echo "OK: renamed to names Linux allows here and on the peer; a name over 255 bytes refused; pictures in $OUT"
