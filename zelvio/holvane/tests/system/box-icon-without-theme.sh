#!/usr/bin/env bash
# Holvane on a desktop that names no icon theme (a bare window manager: no
# XDG_CURRENT_DESKTOP, no desktop session): its message boxes still show their icons.
# On the Setup Other PC page the download link's note (an OK box, the exclamation
# icon) and then the notice that no address is configured (the information icon); the
# corner of each box where its icon belongs must hold the icon's colours (read from
# the box's own picture with xwd). The pictures go to the folder given.
# Usage: box-icon-without-theme.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
source "$(dirname "$0")/harness.sh"
harness_init
# What tells Qt which desktop it runs on, and so which icon theme to take.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
  QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE

make_pc a
start_holvane a "$NA"
wait_log a "Entering Page: Introduction" 30 || fail "a did not start"
click_next a
wait_log a "Entering Page: Setup Other PC" 10 || fail "a: no Setup Other PC page"
boxes=0
icon_shown() { # <name>: the focused box's picture, and its icon corner checked
  shot_focus a "$1"
  python3 "$HARNESS_DIR/box-has-icon.py" "$ROOT/a/shot.xwd" || fail "the box '$1' shows no icon"
  boxes=$((boxes + 1))
}
click_at a 60 266 # the download link
icon_shown box-note-exclamation
keys a Return
sleep 1
icon_shown box-no-address-information
keys a Return
[ "$boxes" = 2 ] || fail "expected two boxes, saw $boxes"
echo "OK: both boxes show their icons without an icon theme; pictures in $SHOTS"
