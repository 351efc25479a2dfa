#!/usr/bin/env bash
# A folder that holds symbolic links, copied and then moved to the peer in the two-row
# window under Xvfb as the user does it (a click on the folder, Ctrl+C or Ctrl+X, a
# click in the other row, Ctrl+V), and two such folders moved at once (Ctrl+A after the
# click): their files arrive, their links do not, and at the end the user is told once,
# with the information icon, how many links were passed over inside how many folders,
# with the verb of what was done ("not copied", "not moved"), that a move copied the
# folders instead and left them where they were, and where the log lines naming the
# links are. Pictures of each box go to the output folder.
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

# <key> <verb> <picture> <folders> <told>: the upper list's first row (the folder), or
# all its rows, to the lower list; <told> is how the box begins.
carry_folder() {
  xdotool mousemove "$UX" "$UY" click 1
  sleep 0.3
  [ "$4" = 1 ] || xdotool key ctrl+a
  sleep 0.2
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
  grep -qF "told 0x40 $5" "$ROOT/out" &&
    grep -qE "^told 0x40 .*\| +\| $XDG_DATA_HOME/Vantrel/Logs/[^/]+\.log$" "$ROOT/out" ||
    fail "$2: the box said $(grep '^told ' "$ROOT/out")"
}

run() { # <key> <verb> <picture> <folders> <told>
  local here=$ROOT/$3-here peer=$ROOT/$3-peer folders=(docs)
  [ "$4" = 1 ] || folders+=(more)
  mkdir -p "$here" "$peer"
  for folder in "${folders[@]}"; do make_tree "$here/$folder"; done
  echo kept > "$peer/kept.txt"
  start_demo "$here" "$peer" details
  sleep 0.5
  carry_folder "$@"
  for folder in "${folders[@]}"; do
    [ -f "$peer/$folder/a.txt" ] && [ -f "$peer/$folder/inner/b.txt" ] || fail "$2: the files of $folder did not arrive"
    [ -z "$(find "$peer/$folder" -type l)" ] || fail "$2: a link arrived: $(find "$peer/$folder" -type l)"
    # The links, not copied, stay with the folders that hold them, as do their files.
    [ -L "$here/$folder/to-file" ] && [ -L "$here/$folder/inner/dangling" ] && [ -f "$here/$folder/inner/b.txt" ] ||
      fail "$2: $folder did not stay whole where it was"
  done
  [ "$(grep -c 'Not copied: .* is a symbolic link' "$HOME/frame-demo.log")" -ge $((3 * $4)) ] ||
    fail "$2: the log does not name each link"
  kill "$DEMO_PID"
  wait "$DEMO_PID" 2>/dev/null
  : > "$HOME/frame-demo.log"
}
run ctrl+c copied links-copied-told 1 \
  "3 symbolic links inside the folder were not copied: links are passed over, and what they point to is not copied with them."
run ctrl+x moved links-moved-told 1 \
  "3 symbolic links inside the folder were not moved: links are passed over, so the folder was copied instead. Its files were copied, and the folder stays where it was, with everything in it."
run ctrl+x moved links-two-moved-told 2 \
  "6 symbolic links inside 2 folders were not moved: links are passed over, so those folders were copied instead. Their files were copied, and the folders stay where they were, with everything in them."
echo "OK: links inside folders were counted and told once per copy and move; pictures in $OUT"
