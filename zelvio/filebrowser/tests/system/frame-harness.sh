# Shared by the scripts that drive the two-row window (filebrowser_frame_demo) under
# Xvfb with xdotool. Source it with DEMO, OUT and XWD2PNG set and the script's name as
# the argument; it makes ROOT beside the output folder, the test's home, which holds the
# folders the scripts show (the panes show the user's own folders wherever the home
# lies), and cleans up on exit.
NAME=$1
mkdir -p "$(dirname "$OUT")"
ROOT=$(mktemp -d "$(cd "$(dirname "$OUT")" && pwd)/$NAME-$$-XXXX")
PIDS=()
source "$(dirname "${BASH_SOURCE[0]}")/../../../../scripts/test-harness.sh"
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
# Skips (fails on CI) without the tools named.
need_tools() {
  for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is needed"; done
}
shot() { xwd -root -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/$1.png"; }
# The root picture with the open popup menus laid over it (a root picture shows them
# black); with "all" as the second argument, every shown window (dialogs too).
menushot() {
  local args=() id info x y n=0
  xwd -root -silent > "$ROOT/shot.xwd"
  for id in $(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do
    info=$(xwininfo -id "$id")
    grep -q 'Map State: IsViewable' <<< "$info" || continue
    [ "${2:-}" = all ] || grep -q 'Override Redirect State: yes' <<< "$info" || continue
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
    n=$((n + 1))
    xwd -id "$id" -silent > "$ROOT/menu$n.xwd" && args+=("$ROOT/menu$n.xwd" "$x" "$y")
  done
  python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/$1.png" "${args[@]}"
}
# The window that has the keyboard (a dialog or message box) on its own: without a
# window manager its first paint may wait for an X event, so the pointer moves over it.
focusshot() {
  local w
  w=$(xdotool getwindowfocus) || return 1
  xdotool mousemove --window "$w" 4 4
  sleep 0.5
  xwd -id "$w" -silent > "$ROOT/shot.xwd" && python3 "$XWD2PNG" "$ROOT/shot.xwd" "$OUT/$1.png"
}
# The keyboard lies on a box or dialog shown for the window (X marks it transient).
box_up() {
  local w
  w=$(xdotool getwindowfocus 2>/dev/null) || return 1
  xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' &&
    xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id'
}
# The text of the open name editor, copied out through the clipboard (the editor keeps
# the keys, so ctrl+a ctrl+c reach it and not the view).
editor_text() {
  printf 'nothing' | xclip -selection clipboard
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard 2>/dev/null
}
same() { [ "$(sha256sum < "$1")" = "$(sha256sum < "$2")" ]; }
arrive() { wait_until 10 test -f "$1"; }
gone() { wait_until 10 test ! -e "$1"; }
# The peer's list shows <n> rows (the window prints each change of their number).
peer_rows() { [ "$(grep '^lower-rows' "$ROOT/out" | tail -1)" = "lower-rows $1" ]; }

# A home of its own (its Trash is where the peer's deletes land) and a display.
start_display() {
  export HOME=$ROOT XDG_CONFIG_HOME=$ROOT/.config XDG_DATA_HOME=$ROOT/.local/share
  export XDG_RUNTIME_DIR=$ROOT/run VANTREL_HKCU_DIR=$ROOT/hkcu VANTREL_HKLM_DIR=$ROOT/hklm
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  rm -rf "$OUT"; mkdir -p "$OUT"
  start_xvfb "$ROOT/display" "${SCREEN_SIZE:-1024x768}"; local started=$?
  PIDS+=($XVFB_PID)
  [ $started = 0 ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$ROOT/display")"
  unset QT_QPA_PLATFORM QT_SCALE_FACTOR
}
# Starts the window over <here> and <peer> (in [view]) and waits for it; sets DEMO_PID
# and the points UX UY (the upper list's first row) and LX LY (the lower list's empty space).
start_demo() {
  : > "$ROOT/out"
  "$DEMO" "$@" > "$ROOT/out" 2>&1 &
  DEMO_PID=$!
  PIDS+=($DEMO_PID)
  wait_until 15 grep -q '^ready' "$ROOT/out" || fail "the window did not come up"
  read -r _ UX UY < <(grep '^upper-first' "$ROOT/out")
  read -r _ LX LY < <(grep '^lower-empty' "$ROOT/out")
}
# Presses at the upper first row, moves in steps (as a hand does), releases over the lower list.
drag_down() {
  xdotool mousemove "$UX" "$UY" mousedown 1
  for i in $(seq 1 12); do
    xdotool mousemove $(( UX + (LX - UX) * i / 12 )) $(( UY + (LY - UY) * i / 12 ))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}
