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
HERE=$(cd "$(dirname "$0")" && pwd)
ID=$$
NA=qh29a-$ID NB=qh29b-$ID
ROOT=$(mktemp -d /tmp/two-holvanes-$ID-XXXX)
PIDS=()

skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $1"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.5
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  ip netns del "$NA" 2>/dev/null; ip netns del "$NB" 2>/dev/null
  rm -rf "$ROOT"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  for f in "$ROOT"/*/out "$ROOT"/*/home/.local/share/Vantrel/Logs/holvane.log; do
    echo "== $f"; tail -n 40 "$f" 2>/dev/null | cut -c1-200
  done
  exit 1
}

command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null || skip "Xvfb, xdotool and xwd are needed"
ip netns add "$NA" 2>/dev/null || skip "network namespaces cannot be made here (root and iproute2 are needed)"
ip netns add "$NB" || fail "second namespace"
ip link add "qa$ID" type veth peer name "qb$ID" || fail veth
ip link set "qa$ID" netns "$NA"; ip link set "qb$ID" netns "$NB"
ip -n "$NA" addr add 169.254.29.1/16 dev "qa$ID"; ip -n "$NB" addr add 169.254.29.2/16 dev "qb$ID"
for ns in "$NA" "$NB"; do ip -n "$ns" link set lo up; done
ip -n "$NA" link set "qa$ID" up; ip -n "$NB" link set "qb$ID" up
mkdir -p "$SHOTS"

# A PC: its folders and its own X display. Sets DISPLAY_<name>.
make_pc() {
  local name=$1 dir=$ROOT/$1
  mkdir -p "$dir/home/.config" "$dir/home/.local/share" "$dir/home/Documents" "$dir/run"
  chmod 700 "$dir/run"
  echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$dir/home/.config/user-dirs.dirs"
  Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp > "$dir/display" 2>/dev/null &
  PIDS+=($!)
  for _ in $(seq 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || fail "Xvfb for $name"
  printf -v "DISPLAY_$name" ':%s' "$(head -1 "$dir/display")"
}
pc_env() {
  local dir=$ROOT/$1
  echo HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
    XDG_RUNTIME_DIR="$dir/run" VANTREL_HKCU_DIR="$dir/hkcu" VANTREL_HKLM_DIR="$dir/hklm"
}
log_of() { echo "$ROOT/$1/home/.local/share/Vantrel/Logs/holvane.log"; }
# Starts Holvane for a PC in a namespace, under a computer name of its own.
start_holvane() {
  local name=$1 ns=$2 display=DISPLAY_$1
  env $(pc_env "$name") DISPLAY="${!display}" ip netns exec "$ns" unshare --uts \
    sh -c "hostname $name && exec '$HOLVANE'" > "$ROOT/$name/out" 2>&1 &
  LAST=$!
  PIDS+=($LAST)
}
wait_log() { # <pc> <text> <seconds>
  local file; file=$(log_of "$1")
  for _ in $(seq $(( $3 * 10 ))); do grep -q -- "$2" "$file" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
shot() { # <pc> <name>
  local display=DISPLAY_$1
  sleep 2
  DISPLAY="${!display}" xwd -root -silent > "$ROOT/$1/shot.xwd" && python3 "$HERE/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$2.png"
}
shot_window() { # <pc> <window title> <name>: one window, for dialogs the root capture shows black
  local display=DISPLAY_$1 w
  sleep 2
  w=$(DISPLAY="${!display}" xdotool search --name "^$2\$" | head -1)
  [ -n "$w" ] || fail "no window '$2' on $1"
  DISPLAY="${!display}" xwd -id "$w" -silent > "$ROOT/$1/shot.xwd" && python3 "$HERE/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$3.png"
}
click_next() { # <pc>: the Next button of the main window
  local display=DISPLAY_$1 w
  w=$(DISPLAY="${!display}" xdotool search --name '^Quolvex$' | head -1)
  [ -n "$w" ] || fail "no main window on $1"
  DISPLAY="${!display}" xdotool mousemove --window "$w" 526 385 click 1
}

# Without the cable's udev rule installed (as on a test machine), the Connect page first
# offers the cable's driver; the user answers No, and the page goes on.
decline_driver() { # <pc>
  local display=DISPLAY_$1
  wait_log "$1" "Message 135" 5 || return 0
  sleep 0.5
  DISPLAY="${!display}" xdotool key Tab space
}

make_pc a; make_pc b
start_holvane a "$NA"; start_holvane b "$NB"
# Both PCs from Introduction to Tools; screenshots of the first one's pages when asked.
to_tools() { # <pc> <pc> [shots]
  local shots=${3:-}
  for pc in $1 $2; do wait_log $pc "Entering Page: Introduction" 30 || fail "$pc did not start"; done
  [ -n "$shots" ] && shot $1 introduction
  for pc in $1 $2; do click_next $pc; wait_log $pc "Entering Page: Setup Other PC" 10 || fail "$pc: no Setup page"; done
  [ -n "$shots" ] && shot $1 setup-other-pc
  for pc in $1 $2; do click_next $pc; wait_log $pc "Entering Page: Connect" 10 || fail "$pc: no Connect page"; done
  for pc in $1 $2; do decline_driver $pc; done
  [ -n "$shots" ] && shot $1 connect
  for pc in $1 $2; do wait_log $pc "Entering Page: Tools" 60 || fail "$pc did not reach the Tools page"; done
  [ -n "$shots" ] && shot $1 tools
  return 0
}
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
# Sync Files on a: b steps aside, a shows its folder pairs; the options and the
# folder-pair dialogs open over it and close with Escape.
click_at() { # <pc> <x> <y>: a click in the main window
  local display=DISPLAY_$1 w
  w=$(DISPLAY="${!display}" xdotool search --name '^Quolvex$' | head -1)
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$2" "$3" click 1
}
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
shot a sync-nothing-ticked
DISPLAY=$DISPLAY_a xdotool key Return
HOLVANE_A=${PIDS[2]}
kill "${PIDS[3]}"
wait_log a "Message 102" 20 || fail "a: the peer's end was not told"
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
  for _ in $(seq 300); do grep -q "posted 301" "$ROOT/$pc-peer/out" 2>/dev/null && break; sleep 0.1; done
  grep -q "posted 301" "$ROOT/$pc-peer/out" || fail "$pc: the peer did not connect"
}
run_against_peer c mismatch
wait_log c "Message 136" 30 || fail "c: no version mismatch message"
shot c version-mismatch
grep -q "Entering Page: Tools" "$(log_of c)" && fail "c went on to Tools against another version"
kill "$LAST" "$PEER_PID"

run_against_peer d loss
kill -KILL "$PEER_PID"
wait_log d "Message 102" 30 || fail "d: the loss was not told"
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
for _ in $(seq 50); do kill -0 "$HOLVANE_E" 2>/dev/null || break; sleep 0.2; done
kill -0 "$HOLVANE_E" 2>/dev/null && fail "e: Exit did not end the program"
echo PASS
