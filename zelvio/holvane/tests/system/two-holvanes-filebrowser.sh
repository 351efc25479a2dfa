#!/usr/bin/env bash
# The "Simple File Transfer" window between two Holvanes under the harness (two PCs,
# each with its own X display, in two network namespaces). On a: Drag & Drop Files,
# the notice answered OK, then b steps aside to "Now Connected" while a's window shows
# both computers in place of the wizard; Return To Main Menu brings a back to its Tools
# page and b back to its own. The General page of a folder's properties counts what the
# folder holds. Opened again, the window tells the user when b's program ends, and a
# ends after OK. Screenshots go to the folder given as second argument.
# Usage: two-holvanes-filebrowser.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
HOMES_UNDER_HOME=1
source "$(dirname "$0")/harness.sh"
[ -d /home ] || skip "no /home to hold the PCs' homes"
harness_init

make_pc a; make_pc b
mkdir -p "$ROOT/a/users/a/Documents/Letters"
printf 'one\n' > "$ROOT/a/users/a/Documents/Letters/one.txt"
start_holvane a "$NA"; HOLVANE_A=$LAST
start_holvane b "$NB"; HOLVANE_B=$LAST
to_tools a b

# Drag & Drop Files: the notice first; OK goes on.
open_file_browser() {
  click_at a 300 260
  wait_log a "Message 174" 10 || fail "a: no drag-and-drop notice"
  wait_until 5 box_focused a || fail "a: the drag-and-drop notice does not have the keyboard"
  keys a Return
  wait_window a "Simple File Transfer" 20 || fail "a: no Simple File Transfer window"
}
open_file_browser
wait_log b "Entering Page: Now Connected" 15 || fail "b did not step aside for the file browser"
wait_until 2 window_gone a Quolvex || fail "a's wizard is still shown"
shot a file-browser
shot b now-connected
shot_window a "Simple File Transfer" file-browser-window

# The properties of /home: a's home and what it holds.
select_home a
keys a ctrl+p
wait_window a "home Properties" 10 || fail "a: no properties of /home"
shot_focus a folder-properties
keys a Escape
wait_until 5 window_gone a "home Properties" || fail "a: the properties stayed open"

# Return To Main Menu, the toolbar's first button.
# Return To Main Menu: the first button of the toolbar, under the File menu.
click_in a "Simple File Transfer" 70 33
wait_until 10 log_count_at_least b "Entering Page: Tools" 2 || fail "b did not return to its Tools page"
wait_window a Quolvex 10 || fail "a's main window is not back"
wait_until 2 window_gone a "Simple File Transfer" || fail "a's file browser is still open"
[ "$(grep -c "Entering Page: Tools" "$(log_of a)")" -eq 1 ] || fail "a left its Tools page"
shot a back-to-tools
shot b back-to-tools-b

# b's program ends while a's window is open: a tells the user, and ends after OK.
open_file_browser
wait_log b "Entering Page: Now Connected" 15 || fail "b did not step aside again"
kill -9 "$HOLVANE_B"
# Joined over the network: the network form of the message.
wait_log a "Message 613" 60 || fail "a did not tell of the lost connection"
shot_focus a file-browser-connection-lost
keys a Return
wait_until 20 ended "$HOLVANE_A" || fail "a did not end after the lost connection"
echo PASS
