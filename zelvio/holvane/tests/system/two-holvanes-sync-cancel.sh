#!/usr/bin/env bash
# A user cancels a synchronisation at the conflict question: a folder pair of the two
# homes' Sync folders with the rule "ask", three files changed on both PCs and a file
# of a's own that comes after them. At the first File Conflict dialog the user presses
# Escape and answers Yes to "cancel the synchronization?". The program ends; a's
# Sync.log says in its header that the run was canceled (no "Completed" line) and that
# what it had not compared was left as it was; the file after the conflicts never
# reached b. Pictures of the dialog and the question go to the folder given.
# Usage: two-holvanes-sync-cancel.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
HOMES_UNDER_HOME=1
source "$(dirname "$0")/harness.sh"
[ -d /home ] || skip "no /home to hold the PCs' homes"
harness_init

put() { # <file> <text> <time>
  mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" > "$1" && touch -d "$3" "$1"
}
make_pc a; make_pc b
for n in 1 2 3; do
  put "$ROOT/a/home/Sync/conflict-$n.txt" "a's version $n" "2026-03-0$n 08:00"
  put "$ROOT/b/home/Sync/conflict-$n.txt" "b's version $n" "2026-03-0$n 09:00"
done
put "$ROOT/a/home/Sync/zz-after.txt" "a's own, after the conflicts" "2026-03-05 12:00"

start_holvane a "$NA"; start_holvane b "$NB"
HOLVANE_A=${PIDS[-2]}
to_tools a b
choose_sync_homes
click_at a 199 346
wait_window a "Sync Options" 10 || fail "a: no Sync Options dialog"
keys a Tab Home # "Ask me what to do"
click_in a "Sync Options" 202 184 # OK
wait_until 5 window_gone a "Sync Options" || fail "a: the options did not close"
click_next a
wait_log a "Entering Page: Sync Progress" 10 || fail "a: the synchronisation did not start"
wait_window a "File Conflict" 60 || fail "a: no conflict was asked"
shot_window a "File Conflict" cancel-conflict-dialog
keys a Escape
shot_focus a cancel-question
keys a Return # Yes
wait_until 30 ended "$HOLVANE_A" || fail "a: the program did not end after the cancel"

LOG=$(find "$ROOT/a/users/a/" -name "Sync.log" | head -1)
[ -n "$LOG" ] || fail "a wrote no Sync.log"
cp "$LOG" "$SHOTS/canceled-Sync.log"
sed -n 1,12p "$LOG"
grep -q '^Canceled: ' "$LOG" || fail "the log's header does not say the run was canceled"
grep -q '^Completed:' "$LOG" && fail "the log of a canceled run says Completed"
grep -q 'not yet compared were not synchronized' "$LOG" || fail "the log does not say what was left"
[ -e "$ROOT/b/users/b/Sync/zz-after.txt" ] && fail "a file after the cancel reached b"
for n in 1 2 3; do
  [ "$(cat "$ROOT/b/users/b/Sync/conflict-$n.txt")" = "b's version $n" ] || fail "b's conflict-$n.txt changed"
done
echo "OK: the canceled run's log says so; pictures in $SHOTS"
