#!/usr/bin/env bash
# Two Holvanes on 1280x800 screens at the display scales 1, 1.5, 1.75 and 2: at each,
# the wizard's pages, Simple File Transfer, a folder's Properties and Select Folders
# open wholly on the screen, with their buttons in sight. Screenshots of each go to <screenshot folder>/scale-<scale>.
# Usage: two-holvanes-scales.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 BASE=$2 SCREEN=1280x800
SHOTS=$BASE
source "$(dirname "$0")/harness.sh"
harness_init

fits() { # <pc> <window title>: the window lies wholly on its screen
  local display=DISPLAY_$1 w X Y WIDTH HEIGHT
  w=$(DISPLAY="${!display}" xdotool search --onlyvisible --name "^$2\$" | head -1)
  [ -n "$w" ] || fail "scale $SCALE: no window '$2' on $1"
  eval "$(DISPLAY="${!display}" xdotool getwindowgeometry --shell "$w" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  echo "scale $SCALE: '$2' at $X,$Y size ${WIDTH}x$HEIGHT"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "${SCREEN%x*}" ] && [ $((Y + HEIGHT)) -le "${SCREEN#*x}" ] ||
    fail "scale $SCALE: '$2' (${WIDTH}x$HEIGHT at $X,$Y) does not fit the $SCREEN screen"
}

# A click where the Properties sheet shows its OK: 234 points from its left, 26 above
# its bottom.
click_ok_of_sheet() { # <pc> <window title>
  local display=DISPLAY_$1 w HEIGHT
  w=$(DISPLAY="${!display}" xdotool search --onlyvisible --name "^$2\$" | head -1)
  eval "$(DISPLAY="${!display}" xdotool getwindowgeometry --shell "$w" | grep '^HEIGHT=')"
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$(scaled 234)" $((HEIGHT - $(scaled 26))) click 1
}

n=0
for SCALE in ${SCALES:-1 1.5 1.75 2}; do
  n=$((n + 1)) a=a$n b=b$n first=${#PIDS[@]}
  SHOTS=$BASE/scale-$SCALE && mkdir -p "$SHOTS"
  make_pc $a; make_pc $b
  start_holvane $a "$NA"; start_holvane $b "$NB"
  to_tools $a $b shots
  fits $a Quolvex

  # Simple File Transfer, then back to the Tools page.
  click_at $a 300 260
  wait_log $a "Message 174" 10 || fail "scale $SCALE: no drag-and-drop notice"
  wait_until 5 box_focused $a || fail "scale $SCALE: the drag-and-drop notice does not have the keyboard"
  keys $a Return
  wait_window $a "Simple File Transfer" 20 || fail "scale $SCALE: no Simple File Transfer window"
  fits $a "Simple File Transfer"
  shot $a file-browser
  # A folder's properties: the sheet lies on the screen and its OK, in sight, closes it.
  select_home $a
  keys $a ctrl+p
  wait_window $a "home Properties" 10 || fail "scale $SCALE: no properties of /home"
  fits $a "home Properties"
  shot_window $a "home Properties" folder-properties
  click_ok_of_sheet $a "home Properties"
  wait_until 5 window_gone $a "home Properties" || fail "scale $SCALE: the properties' OK is out of sight"
  click_in $a "Simple File Transfer" 70 33
  wait_window $a Quolvex 10 || fail "scale $SCALE: the main window is not back"
  wait_until 10 log_count_at_least $b "Entering Page: Tools" 2 || fail "scale $SCALE: $b did not return to its Tools page"

  # Sync Files: the selection page and Select Folders over it.
  click_at $a 154 132
  wait_log $a "Entering Page: Sync Selection" 10 || fail "scale $SCALE: no Sync Selection page"
  shot $a sync-selection
  click_at $a 79 346
  wait_window $a "Select Folders" 10 || fail "scale $SCALE: no Select Folders window"
  fits $a "Select Folders"
  shot $a select-folders
  shot_window $a "Select Folders" select-folders-window

  for ((i = ${#PIDS[@]} - 1; i >= first; i--)); do kill "${PIDS[$i]}" 2>/dev/null; done
  sleep 1
done
echo "PASS"
