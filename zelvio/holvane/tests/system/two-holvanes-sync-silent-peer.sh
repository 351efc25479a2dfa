#!/usr/bin/env bash
# A synchronisation receives a large file when the other PC falls silent: the cable
# pulled at its end ("pull": nothing arrives, nothing is refused, no reset) or its
# program stopped with SIGSTOP ("stop": the link stays up, nothing answers). The user closes
# the window with the window manager's close (WM_DELETE_WINDOW) and answers Yes to
# "cancel the synchronization?": the run and the program end within seconds, not after
# the lost-peer time, and no partial file is left under the file's name. Screenshots
# of the silent page and of the question go to the folder given as second argument.
# Usage: two-holvanes-sync-silent-peer.sh <holvane> <screenshot folder> pull|stop
set -uo pipefail
HOLVANE=$1 SHOTS=$2 SILENCE=$3
HOMES_UNDER_HOME=1
LOST_PEER_SECONDS=120 # the TCP channel's: a peer that answers nothing for so long is lost
source "$(dirname "$0")/harness.sh"
[ -d /home ] || skip "no /home to hold the PCs' homes"
harness_init
# Once a's temporary copy has grown past 20 MB, b falls silent.
sync_a_large_file_from_b
case $SILENCE in
  pull) ip -n "$NB" link set "qb$ID" down || fail "the link could not be cut" ;;
  stop) kill -STOP "$HOLVANE_B" || fail "b could not be stopped" ;;
  *) fail "silence: pull or stop, not '$SILENCE'" ;;
esac
STOPPED=$(date +%s)
sleep 3
shot a silent-peer-$SILENCE-progress

W=$(DISPLAY=$DISPLAY_a xdotool search --name '^Quolvex$' | head -1)
[ -n "$W" ] || fail "no main window on a"
DISPLAY=$DISPLAY_a python3 "$HARNESS_DIR/wm-close.py" "$W" || fail "the close could not be sent"
wait_log a "Message 125" 10 || fail "a: closing did not ask to cancel"
shot_focus a silent-peer-$SILENCE-cancel-question
ASKED=$(date +%s)
keys a Return # Yes, the default
wait_until 20 ended "$HOLVANE_A"
ENDED=$(date +%s)
[ "$SILENCE" = stop ] && kill -CONT "$HOLVANE_B"
kill -0 "$HOLVANE_B" 2>/dev/null || fail "b ended while it was silent (a reset, not silence)"
ended "$HOLVANE_A" || fail "a: still running $((ENDED - ASKED)) s after the cancel (b silent since $((ASKED - STOPPED)) s)"
# Measured against the channel's lost-peer time, not the clock: the run ends on the
# cancel, not because the silent peer was finally given up.
[ $((ENDED - STOPPED)) -lt "$LOST_PEER_SECONDS" ] ||
  fail "a ended $((ENDED - STOPPED)) s after b fell silent: not before the lost-peer time ($LOST_PEER_SECONDS s)"
echo "a ended $((ENDED - ASKED)) s after the cancel was confirmed"
[ -e "$ROOT/a/users/a/Sync/huge.bin" ] && fail "a: a partial file under the file's name"
echo PASS
