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
command -v tc >/dev/null || skip "tc is needed to slow the link"
harness_init
# A link of about 10 MB/s each way, so that the file is still on its way when b goes.
for end in "$NA qa$ID" "$NB qb$ID"; do
  set -- $end
  ip netns exec "$1" tc qdisc add dev "$2" root tbf rate 80mbit burst 256kb latency 400ms || fail "tc on $2"
done

make_pc a; make_pc b
mkdir -p "$ROOT/a/home/Sync" "$ROOT/b/home/Sync"
head -c $((300 << 20)) /dev/urandom > "$ROOT/b/home/Sync/huge.bin"

start_holvane a "$NA"; start_holvane b "$NB" alone
HOLVANE_A=${PIDS[-2]} HOLVANE_B=${PIDS[-1]}
to_tools a b
choose_sync_homes
click_next a
wait_log a "Entering Page: Sync Progress" 10 || fail "a: Next did not start the synchronisation"

partial() { [ -n "$(find "$ROOT/a/users/a/Sync" -name '.quolvex-*' -size +20M 2>/dev/null | head -1)" ]; }
wait_until 60 partial || fail "a received no part of the file"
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
