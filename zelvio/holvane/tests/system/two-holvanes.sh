#!/usr/bin/env bash
# Two Holvanes as a user runs them: each with its own home, XDG folders, registry
# folders, computer name and X display, in two network namespaces joined by a veth
# pair with link-local addresses, as two PCs on a cable. Clicks through Introduction,
# Setup Other PC and Connect on both and waits for the Tools page; then a Holvane
# against a peer of another version (the mismatch message), and against a peer that is
# lost within the three seconds before the version check (only the loss is told).
# Screenshots of every page go to the folder given as the third argument.
# Usage: two-holvanes.sh <holvane> <shell peer> <screenshot folder>
set -uo pipefail
HOLVANE=$1 PEER=$2 SHOTS=$3
source "$(dirname "$0")/harness.sh"
harness_init

make_pc a; make_pc b
start_holvane a "$NA"; start_holvane b "$NB"
to_tools a b shots
# The version check waits three seconds after the connection.
for pc in a b; do
  python3 - "$(log_of $pc)" <<'PY' || fail "$pc: the Tools page came less than three seconds after Connect"
import sys, time
lines = open(sys.argv[1]).read().splitlines()
def at(text):
    line = next(l for l in lines if text in l)
    return time.mktime(time.strptime(line.split('\t')[0]))
sys.exit(0 if at('Entering Page: Tools') - at('Entering Page: Connect') >= 3 else 1)
PY
done
grep "Message " "$(log_of a)" | grep -qv "Message 135" && fail "a showed a message on the normal road before Tools"
# Every icon a start asks for is there: no failed load is logged.
for pc in a b; do grep -q "Couldn't extract icon" "$(log_of $pc)" && fail "$pc: the start logged icons it could not load"; done
# Sync Files on a: b steps aside, a shows its folder pairs; the options and the
# folder-pair dialogs open over it and close with Escape.
click_at a 154 132
wait_log a "Entering Page: Sync Selection" 10 || fail "a: no Sync Selection page"
wait_log b "Entering Page: Now Connected" 10 || fail "b did not step aside"
shot a sync-selection
click_at a 199 346
shot_window a "Sync Options" sync-options
DISPLAY=$DISPLAY_a xdotool key Escape
click_at a 79 346
shot a select-folders
DISPLAY=$DISPLAY_a xdotool key Escape
sleep 1
# The default pairs start unticked: Next refuses.
click_next a
wait_log a "Message 107" 10 || fail "a: Next with nothing ticked was not refused"
wait_until 5 box_focused a || fail "a: the refusal does not have the keyboard"
shot a sync-nothing-ticked
DISPLAY=$DISPLAY_a xdotool key Return
HOLVANE_A=${PIDS[2]}
kill "${PIDS[3]}"
wait_log a "Message 611" 20 || fail "a: the peer's end was not told"
kill "$HOLVANE_A"

# Against a peer of another version, then against one lost within the three seconds.
run_against_peer() { # <pc> <case>
  local pc=$1
  make_pc "$pc"
  mkdir -p "$ROOT/$pc-peer/home/.config" "$ROOT/$pc-peer/home/.local/share"
  start_holvane "$pc" "$NA"
  wait_log "$pc" "Entering Page: Introduction" 30 || fail "$pc did not start"
  click_next "$pc"; wait_log "$pc" "Entering Page: Setup Other PC" 10 || fail "$pc: no Setup page"
  click_next "$pc"; wait_log "$pc" "Entering Page: Connect" 10 || fail "$pc: no Connect page"
  decline_driver "$pc"
  local args=(--netns "$NB" --computer-name "$pc-peer")
  [ "$2" = mismatch ] && args+=(--version-answer 08000000)
  # The peer reads commands from its input: a FIFO this script keeps open.
  mkfifo "$ROOT/$pc-peer/in"
  exec {PEER_IN}<> "$ROOT/$pc-peer/in"
  env $(pc_env "$pc-peer") "$PEER" "${args[@]}" < "$ROOT/$pc-peer/in" > "$ROOT/$pc-peer/out" 2>&1 &
  PEER_PID=$!
  PIDS+=($PEER_PID)
  wait_until 30 grep -q "posted 301" "$ROOT/$pc-peer/out"
  grep -q "posted 301" "$ROOT/$pc-peer/out" || fail "$pc: the peer did not connect"
}
run_against_peer c mismatch
wait_log c "Message 136" 30 || fail "c: no version mismatch message"
shot c version-mismatch
grep -q "Entering Page: Tools" "$(log_of c)" && fail "c went on to Tools against another version"
kill "$LAST" "$PEER_PID"

run_against_peer d loss
kill -KILL "$PEER_PID"
wait_log d "Message 611" 30 || fail "d: the loss was not told"
shot d connection-lost
sleep 4
grep -q "Message 136" "$(log_of d)" && fail "d: a lost connection was taken for a version mismatch"
grep -q "Entering Page: Tools" "$(log_of d)" && fail "d went on to Tools without a peer"
kill "$LAST"

# A synchronisation of the documents: e's new file reaches f, the Finished page shows
# the counts, and its Exit ends e.
make_pc e; make_pc f
echo "from e" > "$ROOT/e/home/Documents/from-e.txt"
start_holvane e "$NA"; start_holvane f "$NB"
HOLVANE_E=${PIDS[-2]}
to_tools e f
click_at e 154 132
wait_log e "Entering Page: Sync Selection" 10 || fail "e: no Sync Selection page"
click_at e 35 94 # My Documents' box
sleep 1
click_next e
wait_log e "Entering Page: Sync Progress" 10 || fail "e: Next did not start the synchronisation"
wait_log e "Entering Page: Finished" 60 || fail "e: the synchronisation did not finish"
shot e sync-finished
cmp -s "$ROOT/e/home/Documents/from-e.txt" "$ROOT/f/home/Documents/from-e.txt" || fail "f did not receive e's file"
find "$ROOT/e/home" -name Sync.log | grep -q . || { find "$ROOT/e/home" -name "*.log"; fail "e wrote no synchronisation log"; }
click_next e
wait_until 10 ended "$HOLVANE_E"
ended "$HOLVANE_E" || fail "e: Exit did not end the program"
echo PASS
