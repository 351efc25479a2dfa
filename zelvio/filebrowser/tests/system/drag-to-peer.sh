#!/usr/bin/env bash
# The two-row window under Xvfb, driven with real input through xdotool: a file is
# dragged from this PC's list onto the peer's list and arrives there unchanged
# (sha256sum), then deleted from the peer's list with Shift+Delete and Yes, and lands
# in the Trash (trash-list). Pictures of the window go to the output folder.
# Usage: drag-to-peer.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" drag-to-peer
need_tools Xvfb xdotool xwd trash-list sha256sum python3
start_display
mkdir -p "$ROOT/here" "$ROOT/peer"
head -c 3000000 /dev/urandom > "$ROOT/here/payload.bin"
echo "kept" > "$ROOT/peer/zz-kept.txt"
start_demo "$ROOT/here" "$ROOT/peer"
shot frame-before

# The drag: press on the file, move in steps (as a hand does), release over the peer's list.
drag_down
arrive "$ROOT/peer/payload.bin" || fail "the dropped file did not reach the peer"
wait_until 5 peer_rows 2 || fail "the peer's list did not show the dropped file"
[ "$(sha256sum < "$ROOT/here/payload.bin")" = "$(sha256sum < "$ROOT/peer/payload.bin")" ] ||
  fail "the copy on the peer differs"
[ -f "$ROOT/here/payload.bin" ] || fail "a copy to the peer removed the source"
shot frame-after-drop

# The delete: the copy is now the first row of the peer's list (zz-kept.txt sorts after it).
read -r _ FX FY < <(grep '^lower-first' "$ROOT/out")
xdotool mousemove "$FX" "$FY" click 1
sleep 0.3
xdotool key shift+Delete
question() { BOX=$(xdotool search --onlyvisible --name '^Quolvex$' | head -1); [ -n "$BOX" ]; }
wait_until 2 question
# A root picture shows the question box black: its own window is pictured.
[ -n "$BOX" ] || fail "no question before the delete"
xwd -id "$BOX" -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/delete-question.png"
xdotool key Return
gone "$ROOT/peer/payload.bin" || fail "the delete did not reach the peer"
trash-list 2>/dev/null | grep -q "$ROOT/peer/payload.bin" || fail "the deleted file is not in the Trash"
[ -f "$ROOT/peer/zz-kept.txt" ] || fail "the delete took another file"
sleep 1
shot frame-after-delete
echo "OK: dragged to the peer (sha256 equal), deleted into the Trash; pictures in $OUT"
