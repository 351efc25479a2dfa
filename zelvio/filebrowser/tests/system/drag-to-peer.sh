#!/usr/bin/env bash
# The two-row window under Xvfb, driven with real input through xdotool: a file is
# dragged from this PC's list onto the peer's list and arrives there unchanged
# (sha256sum), then deleted from the peer's list with Shift+Delete and Yes, and lands
# in the Trash (trash-list). Pictures of the window go to the output folder.
# Usage: drag-to-peer.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
ID=$$
# Beside the output folder, not below /tmp: the panes hide system folders, as for the user.
mkdir -p "$(dirname "$OUT")"
ROOT=$(mktemp -d "$(cd "$(dirname "$OUT")" && pwd)/drag-to-peer-$ID-XXXX")
PIDS=()
skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $1"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.3
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$ROOT"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  cat "$ROOT/out" 2>/dev/null | tail -n 20
  exit 1
}
for tool in Xvfb xdotool xwd trash-list sha256sum python3; do
  command -v $tool >/dev/null || skip "$tool is needed"
done
rm -rf "$OUT"; mkdir -p "$OUT"
shot() { xwd -root -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/$1.png"; }

# A home of its own that holds the two folders (its Trash is where the peer's delete must land).
export HOME=$ROOT XDG_CONFIG_HOME=$ROOT/.config XDG_DATA_HOME=$ROOT/.local/share
export XDG_RUNTIME_DIR=$ROOT/run VANTREL_HKCU_DIR=$ROOT/hkcu VANTREL_HKLM_DIR=$ROOT/hklm
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$ROOT/here" "$ROOT/peer"
chmod 700 "$XDG_RUNTIME_DIR"
head -c 3000000 /dev/urandom > "$ROOT/here/payload.bin"
echo "kept" > "$ROOT/peer/zz-kept.txt"

Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp > "$ROOT/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$ROOT/display" ] && break; sleep 0.1; done
[ -s "$ROOT/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$ROOT/display")"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

"$DEMO" "$ROOT/here" "$ROOT/peer" > "$ROOT/out" 2>&1 &
PIDS+=($!)
for _ in $(seq 150); do grep -q '^ready' "$ROOT/out" && break; sleep 0.1; done
grep -q '^ready' "$ROOT/out" || fail "the window did not come up"
read -r _ UX UY < <(grep '^upper-first' "$ROOT/out")
read -r _ LX LY < <(grep '^lower-empty' "$ROOT/out")
shot frame-before

# The drag: press on the file, move in steps (as a hand does), release over the peer's list.
xdotool mousemove "$UX" "$UY" mousedown 1
for i in $(seq 1 12); do
  xdotool mousemove $(( UX + (LX - UX) * i / 12 )) $(( UY + (LY - UY) * i / 12 ))
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1
for _ in $(seq 100); do [ -f "$ROOT/peer/payload.bin" ] && break; sleep 0.1; done
[ -f "$ROOT/peer/payload.bin" ] || fail "the dropped file did not reach the peer"
sleep 1 # the transfer dialog closes and the list refreshes
[ "$(sha256sum < "$ROOT/here/payload.bin")" = "$(sha256sum < "$ROOT/peer/payload.bin")" ] ||
  fail "the copy on the peer differs"
[ -f "$ROOT/here/payload.bin" ] || fail "a copy to the peer removed the source"
shot frame-after-drop

# The delete: the copy is now the first row of the peer's list (zz-kept.txt sorts after it).
read -r _ FX FY < <(grep '^lower-first' "$ROOT/out")
xdotool mousemove "$FX" "$FY" click 1
sleep 0.3
xdotool key shift+Delete
sleep 1
# A root picture shows the question box black: its own window is pictured.
BOX=$(xdotool search --onlyvisible --name '^Quolvex$' | head -1)
[ -n "$BOX" ] || fail "no question before the delete"
xwd -id "$BOX" -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/delete-question.png"
xdotool key Return
for _ in $(seq 100); do [ -f "$ROOT/peer/payload.bin" ] || break; sleep 0.1; done
[ -f "$ROOT/peer/payload.bin" ] && fail "the delete did not reach the peer"
trash-list 2>/dev/null | grep -q "$ROOT/peer/payload.bin" || fail "the deleted file is not in the Trash"
[ -f "$ROOT/peer/zz-kept.txt" ] || fail "the delete took another file"
sleep 1
shot frame-after-delete
echo "OK: dragged to the peer (sha256 equal), deleted into the Trash; pictures in $OUT"
