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
mkdir -p "$(dirname "$OUT")"
ROOT=$(mktemp -d "$(cd "$(dirname "$OUT")" && pwd)/copy-in-every-view-$$-XXXX")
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
  tail -n 20 "$ROOT/out" 2>/dev/null
  exit 1
}
for tool in Xvfb xdotool xwd xwininfo sha256sum python3; do
  command -v $tool >/dev/null || skip "$tool is needed"
done
rm -rf "$OUT"; mkdir -p "$OUT"
shot() { xwd -root -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/$1.png"; }
# The root picture with the open popup menus laid over it (a root picture shows them black).
menushot() {
  local args=() id info x y n=0
  xwd -root -silent > "$ROOT/shot.xwd"
  for id in $(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do
    info=$(xwininfo -id "$id")
    grep -q 'Map State: IsViewable' <<< "$info" && grep -q 'Override Redirect State: yes' <<< "$info" || continue
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
    n=$((n + 1))
    xwd -id "$id" -silent > "$ROOT/menu$n.xwd" && args+=("$ROOT/menu$n.xwd" "$x" "$y")
  done
  python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/$1.png" "${args[@]}"
}
same() { [ "$(sha256sum < "$1")" = "$(sha256sum < "$2")" ]; }
arrive() { for _ in $(seq 100); do [ -f "$1" ] && return 0; sleep 0.1; done; return 1; }

export HOME=$ROOT/home XDG_CONFIG_HOME=$ROOT/home/.config XDG_DATA_HOME=$ROOT/home/.local/share
export XDG_RUNTIME_DIR=$ROOT/run VANTREL_HKCU_DIR=$ROOT/hkcu VANTREL_HKLM_DIR=$ROOT/hklm
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp > "$ROOT/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$ROOT/display" ] && break; sleep 0.1; done
[ -s "$ROOT/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$ROOT/display")"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

for VIEW in icons small details; do
  HERE=$ROOT/$VIEW/here PEER=$ROOT/$VIEW/peer
  mkdir -p "$HERE" "$PEER"
  head -c 200000 /dev/urandom > "$HERE/alpha.bin"
  head -c 300000 /dev/urandom > "$HERE/beta.bin"
  echo "kept" > "$PEER/zz-kept.txt"
  : > "$ROOT/out"
  "$DEMO" "$HERE" "$PEER" "$VIEW" > "$ROOT/out" 2>&1 &
  DEMO_PID=$!
  PIDS+=($DEMO_PID)
  for _ in $(seq 150); do grep -q '^ready' "$ROOT/out" && break; sleep 0.1; done
  grep -q '^ready' "$ROOT/out" || fail "$VIEW: the window did not come up"
  read -r _ UX UY < <(grep '^upper-first' "$ROOT/out")
  read -r _ LX LY < <(grep '^lower-empty' "$ROOT/out")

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
  xdotool mousemove "$UX" "$UY" mousedown 1
  for i in $(seq 1 12); do
    xdotool mousemove $(( UX + (LX - UX) * i / 12 )) $(( UY + (LY - UY) * i / 12 ))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
  arrive "$PEER/alpha.bin" || fail "$VIEW: the dragged file did not reach the peer"
  sleep 1
  same "$HERE/alpha.bin" "$PEER/alpha.bin" || fail "$VIEW: the dragged copy differs"
  kill "$DEMO_PID" 2>/dev/null
  wait "$DEMO_PID" 2>/dev/null
done
echo "OK: copied by keys and by drag in the icons, small icons and details views; pictures in $OUT"
