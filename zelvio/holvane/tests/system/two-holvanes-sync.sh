#!/usr/bin/env bash
# A user synchronises a folder pair between two PCs from the wizard. On a: the
# selection page refuses nothing ticked; the folder-pair dialog refuses the root and
# another user's home; a pair of the two homes' Sync folders is added, both directions,
# "keep the newest". The two trees then equal what rsync -au run both ways makes of
# copies of them; the Finished page shows the counts, View Log opens the log, and the
# log is in its folder. After a restart of both PCs the pair and the options are back;
# with the rule "ask", conflicts are answered once in the dialog with "repeat for all",
# and the trees again equal rsync's result. Screenshots of each page and dialog go to
# the folder given as the second argument.
# Usage: two-holvanes-sync.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
HOMES_UNDER_HOME=1
source "$(dirname "$0")/harness.sh"
command -v rsync >/dev/null && command -v sqlite3 >/dev/null || skip "rsync and sqlite3 are needed"
[ -d /home ] || skip "no /home to hold the PCs' homes"
harness_init

# A file with its content and modification time.
put() { # <file> <text> <time>
  mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" > "$1" && touch -d "$3" "$1"
}
# The oracle: rsync -au both ways on copies of the two trees.
oracle() { # <name>
  rm -rf "$ROOT/$1-a" "$ROOT/$1-b"
  cp -a "$ROOT/a/home/Sync" "$ROOT/$1-a"; cp -a "$ROOT/b/home/Sync" "$ROOT/$1-b"
  rsync -au "$ROOT/$1-a/" "$ROOT/$1-b/" && rsync -au "$ROOT/$1-b/" "$ROOT/$1-a/" || fail "rsync"
  diff -r "$ROOT/$1-a" "$ROOT/$1-b" >/dev/null || fail "the oracle's two trees differ"
}
same_as_oracle() { # <name>
  for pc in a b; do
    diff -r "$ROOT/$1-a" "$ROOT/$pc/home/Sync" || {
      find "$ROOT/a/home/" -name "Sync*.log" -exec tail -n 30 {} \;
      fail "$pc's tree differs from rsync's result ($1)"
    }
  done
}
answer() { # <pc> <message id> <screenshot>: the message box shows; its default button
  wait_log "$1" "Message $2" 10 || fail "$1: message $2 did not show"
  shot_focus "$1" "$3"
  keys "$1" Return
  sleep 0.5
}
to_selection() {
  to_tools a b
  click_at a 154 132
  wait_log a "Entering Page: Sync Selection" 10 || fail "a: no Sync Selection page"
}
ok_of_options() { click_in a "Sync Options" 202 184; }

make_pc a; make_pc b
mkdir -p "$ROOT/a/users/other/Private" # another user's home on a
put "$ROOT/a/home/Sync/only-a.txt" "a's own" "2026-01-01 10:00"
put "$ROOT/a/home/Sync/deep/er/nested.txt" "nested on a" "2026-01-01 10:00"
put "$ROOT/b/home/Sync/only-b.txt" "b's own" "2026-01-02 10:00"
put "$ROOT/b/home/Sync/from-b/inside.bin" "$(head -c 3000 /dev/urandom | base64)" "2026-01-02 10:00"
put "$ROOT/a/home/Sync/newer-on-a.txt" "a wrote this last" "2026-02-01 12:00"
put "$ROOT/b/home/Sync/newer-on-a.txt" "b's older text" "2026-01-01 12:00"
put "$ROOT/a/home/Sync/newer-on-b.txt" "a's older text" "2026-01-01 12:00"
put "$ROOT/b/home/Sync/newer-on-b.txt" "b wrote this last" "2026-02-01 12:00"
put "$ROOT/a/home/Sync/same.txt" "equal" "2026-01-05 12:00"
put "$ROOT/b/home/Sync/same.txt" "equal" "2026-01-05 12:00"
oracle first

start_holvane a "$NA"; start_holvane b "$NB"
HOLVANE_A=${PIDS[-2]} HOLVANE_B=${PIDS[-1]}
to_selection
shot a sync-selection
# The default items start unticked: Next refuses.
click_next a
answer a 107 refused-nothing-ticked

# The folder-pair dialog: the root, then another user's home, are refused.
click_at a 79 346
wait_window a "Select Folders" 10 || fail "a: no Select Folders dialog"
shot_window a "Select Folders" select-folders
click_in a "Select Folders" 60 102 # the root, "/"
click_in a "Select Folders" 502 492 # OK
answer a 121 refused-root
click_in a "Select Folders" 30 492 # Show Protected Folders
answer a 157 show-protected-warning
pick a 60 home other
click_in a "Select Folders" 502 492
answer a 158 refused-protected
pick a 60 home a Sync
pick a 380 home b Sync
shot_window a "Select Folders" select-folders-chosen
click_in a "Select Folders" 502 492
wait_until 2 window_gone a "Select Folders" || fail "a: the chosen pair was refused"
shot a sync-selection-pair

# Options: both directions, keep the newest (after its warning).
click_at a 199 346
wait_window a "Sync Options" 10 || fail "a: no Sync Options dialog"
keys a Tab End
shot_window a "Sync Options" sync-options-newest
ok_of_options
answer a 156 newest-warning
wait_until 2 window_gone a "Sync Options" || fail "a: the options did not close"

click_next a
wait_log a "Entering Page: Sync Progress" 10 || fail "a: Next did not start the synchronisation"
wait_log a "Entering Page: Finished" 60 || fail "a: the first synchronisation did not finish"
shot a sync-finished
same_as_oracle first
find "$ROOT/a/home/" -name "Sync*.log" | grep -q . || fail "a wrote no synchronisation log"
click_at a 78 243 # View Log...
wait_until 5 test -s "$ROOT/a/opened"
LOG=$(head -1 "$ROOT/a/opened" 2>/dev/null)
case "$LOG" in file://*Sync*.log) ;; *) fail "View Log opened '${LOG}'" ;; esac
grep -q "Message 126" "$(log_of a)" && fail "a could not open its log"

# The settings are kept for the peer, b.
hex=$(sqlite3 "$ROOT/a/hkcu/registry.db" "SELECT v.name, hex(v.data) FROM keys k JOIN key_values v ON v.key = k.id
  WHERE k.name = 'b' AND k.parent = (SELECT id FROM keys WHERE name = 'Sync Settings')" | sort | tr '\n' ' ')
case "$hex" in *"ConflictRes|05000000"*"SyncDir|03000000"*) ;; *) fail "a's settings for b: $hex" ;; esac
click_next a # Exit
wait_until 10 ended "$HOLVANE_A"
ended "$HOLVANE_A" || fail "a: Exit did not end the program"
kill "$HOLVANE_B" 2>/dev/null; sleep 1

# Conflicts for the second run: three files changed on both PCs, and new files.
# b's copy is the newer of the first (by 4 s, so the dialog shows the seconds of
# both) and the third.
for n in 1 2 3; do
  time=(x 08:00:04 07:00 10:00)
  put "$ROOT/a/home/Sync/conflict-$n.txt" "a's version $n" "2026-03-0$n 08:00"
  put "$ROOT/b/home/Sync/conflict-$n.txt" "b's version $n" "2026-03-0$n ${time[$n]}"
done
put "$ROOT/b/home/Sync/newer-on-a.txt" "b changed it later" "2026-03-05 12:00"
put "$ROOT/a/home/Sync/second-a.txt" "new on a" "2026-03-05 12:00"
oracle second

# Each run's log on its own, for the waits on its lines.
for pc in a b; do mv "$(log_of $pc)" "$(log_of $pc).first"; done
start_holvane a "$NA"; start_holvane b "$NB"
to_selection
shot a sync-selection-restarted
click_at a 199 346
wait_window a "Sync Options" 10 || fail "a: no Sync Options dialog after the restart"
shot_window a "Sync Options" sync-options-restored
keys a Tab Home # "Ask me what to do"
ok_of_options
sleep 1
click_next a # the pair is ticked as it was saved
wait_log a "Entering Page: Sync Progress" 10 || fail "a: the second synchronisation did not start"
wait_window a "File Conflict" 60 || fail "a: no conflict was asked"
shot_window a "File Conflict" conflict-dialog
click_in a "File Conflict" 40 216 # Keep only the newest version
click_in a "File Conflict" 24 241 # Repeat my answer for all other conflicts
click_in a "File Conflict" 412 271 # OK
answer a 156 conflict-newest-warning
finished_unasked() {
  window_shown a "File Conflict" && fail "a: the conflict dialog asked again after repeat for all"
  log_has a "Entering Page: Finished"
}
wait_until 60 finished_unasked || fail "a: the second synchronisation did not finish"
shot a sync-finished-second
same_as_oracle second
echo PASS
