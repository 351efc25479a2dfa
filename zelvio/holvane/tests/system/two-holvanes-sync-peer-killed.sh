#!/usr/bin/env bash
# The other PC's program is killed while a synchronisation receives a large file from
# it. The run ends as a lost connection: a's Finished page names the loss and says what
# was still to be copied, the box of the loss follows, and a's Sync.log keeps its header
# lines and tells of the loss below its completion time, with the file that never
# arrived. Pictures of the box and the page go to the folder given.
# Usage: two-holvanes-sync-peer-killed.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
HOMES_UNDER_HOME=1
source "$(dirname "$0")/harness.sh"
[ -d /home ] || skip "no /home to hold the PCs' homes"
harness_init
sync_a_large_file_from_b
kill -KILL "$HOLVANE_B" || fail "b could not be killed"

wait_log a "Entering Page: Finished" 60 || fail "a: the lost link did not end the synchronisation"
wait_log a "Message 611" 10 || fail "a: the loss of the network link was not told"
shot_focus a peer-killed-box
keys a Return
shot a peer-killed-finished

LOG=$(find "$ROOT/a/users/a/" -name "Sync.log" | head -1)
[ -n "$LOG" ] || fail "a wrote no Sync.log"
cp "$LOG" "$SHOTS/peer-killed-Sync.log"
sed -n 1,14p "$LOG"
grep -q '^Completed:' "$LOG" || fail "the log lost its Completed line"
grep -q '^Files Received:  	0$' "$LOG" || fail "the log's received line changed"
grep -q '^The connection with the other computer was lost before the synchronization ended, with 1 file (300 MiB) still to be copied\.' "$LOG" ||
  fail "the log does not tell of the lost link and of the file not copied"
[ -e "$ROOT/a/users/a/Sync/huge.bin" ] && fail "a: a partial file under the file's name"
ended "$HOLVANE_A" && fail "a ended without Exit"
echo "OK: the lost link is told on the page and in the log; pictures in $SHOTS"
