#!/usr/bin/env bash
# A folder that holds symbolic links, copied and then moved to the peer in the two-row
# window under Xvfb as the user does it (a click on the folder, Ctrl+C or Ctrl+X, a
# click in the other row, Ctrl+V): its files arrive, its links do not, and at the end
# the user is told once, with the information icon, how many links were passed over,
# with the verb of what was done ("not copied", "not moved") and where the log lines
# naming them are. Pictures of each box go to the output folder.
# Usage: folder-links-told.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" folder-links-told
need_tools Xvfb xdotool xwd xwininfo xprop python3
start_display

# <folder>: a tree with two files and three links (to a file, to a folder, dangling).
make_tree() {
  mkdir -p "$1/inner"
  echo top > "$1/a.txt"
  echo deep > "$1/inner/b.txt"
  ln -s a.txt "$1/to-file"
  ln -s inner "$1/to-folder"
  ln -s ../nowhere "$1/inner/dangling"
}
told_in() { xdotool search --onlyvisible --name '^Quolvex$' 2>/dev/null | head -1; }
told() { [ -n "$(told_in)" ]; }
transfer_gone() { ! xdotool search --onlyvisible --name '^Transfer Progress$' >/dev/null 2>&1; }
boxes() { grep -c '^told ' "$ROOT/out"; }

# <key> <verb> <picture>: the upper list's first row (the folder) to the lower list.
carry_folder() {
  xdotool mousemove "$UX" "$UY" click 1
  sleep 0.3
  xdotool key "$1"
  sleep 0.2
  xdotool mousemove "$LX" "$LY" click 1
  sleep 0.3
  xdotool key ctrl+v
  wait_until 20 told || fail "$2: the user was not told of the links"
  xdotool windowfocus --sync "$(told_in)"
  focusshot "$3"
  xdotool key Return
  wait_until 10 transfer_gone || fail "$2: the transfer did not end after the box"
  sleep 1
  told && fail "$2: a second box came after the first"
  [ "$(boxes)" = 1 ] || fail "$2: told $(boxes) times"
  # 0x40: the information icon; nothing failed. The box names the program's process log.
  grep -qE "^told 0x40 3 symbolic links inside the folders were not $2: .*\| +\| $XDG_DATA_HOME/Vantrel/Logs/[^/]+\.log$" "$ROOT/out" ||
    fail "$2: the box said $(grep '^told ' "$ROOT/out")"
}

run() { # <key> <verb> <picture>
  local here=$ROOT/$2-here peer=$ROOT/$2-peer
  mkdir -p "$here" "$peer"
  make_tree "$here/docs"
  echo kept > "$peer/kept.txt"
  start_demo "$here" "$peer" details
  sleep 0.5
  carry_folder "$@"
  [ -f "$peer/docs/a.txt" ] && [ -f "$peer/docs/inner/b.txt" ] || fail "$2: the folder's files did not arrive"
  [ -z "$(find "$peer/docs" -type l)" ] || fail "$2: a link arrived: $(find "$peer/docs" -type l)"
  [ "$(grep -c 'Not copied: .* is a symbolic link' "$HOME/frame-demo.log")" -ge 3 ] ||
    fail "$2: the log does not name each link"
  kill "$DEMO_PID"
  wait "$DEMO_PID" 2>/dev/null
  : > "$HOME/frame-demo.log"
}
run ctrl+c copied links-copied-told
[ -L "$ROOT/copied-here/docs/to-file" ] || fail "the copy changed its source"
run ctrl+x moved links-moved-told
# The links, not moved, stay with the folders that hold them.
[ -L "$ROOT/moved-here/docs/to-file" ] && [ -L "$ROOT/moved-here/docs/inner/dangling" ] ||
  fail "a link that was not moved is gone"
echo "OK: links inside folders were counted and told once per copy and move; pictures in $OUT"
