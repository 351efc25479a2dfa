# Shared by the two-Holvane scenarios: two PCs as a user runs them, each with its own
# home, XDG folders, registry folders, computer name and X display, in two network
# namespaces joined by a veth pair with link-local addresses, as two PCs on a cable.
# A scenario sets HOLVANE and SHOTS, sources this file and calls harness_init. SCREEN
# (800x600) is the size of each display and SCALE (1) the display scale the programs
# run at (QT_SCALE_FACTOR); clicks are given at scale 1 and scaled here. With
# HOMES_UNDER_HOME=1 each PC's home is /home/<pc> inside its own mount namespace, as
# on a real PC, so that the folder trees (which never show /tmp) can reach it.
# Whatever Holvane opens with the desktop's opener is written to $ROOT/<pc>/opened.
HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ID=$$
NA=qh29a-$ID NB=qh29b-$ID
ROOT=$(mktemp -d /tmp/two-holvanes-$ID-XXXX)
PIDS=()

source "$HARNESS_DIR/../../../../scripts/test-harness.sh"
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.5
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  ip netns del "$NA" 2>/dev/null; ip netns del "$NB" 2>/dev/null
  rm -rf "$ROOT"
}
fail() {
  echo "FAIL: $1"
  for f in "$ROOT"/*/out "$ROOT"/*/home/.local/share/Vantrel/Logs/holvane.log; do
    echo "== $f"; tail -n 40 "$f" 2>/dev/null | cut -c1-200
  done
  exit 1
}

# A PC: its folders and its own X display. Sets DISPLAY_<name>.
make_pc() {
  local name=$1 dir=$ROOT/$1
  if [ "${HOMES_UNDER_HOME:-}" = 1 ]; then
    mkdir -p "$dir/users/$name" && ln -s "users/$name" "$dir/home"
  fi
  mkdir -p "$dir/bin"
  printf '#!/bin/sh\necho "$*" >> "%s/opened"\n' "$dir" > "$dir/bin/xdg-open"
  chmod +x "$dir/bin/xdg-open"
  mkdir -p "$dir/home/.config" "$dir/home/.local/share" "$dir/home/Documents" "$dir/run"
  chmod 700 "$dir/run"
  echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' > "$dir/home/.config/user-dirs.dirs"
  start_xvfb "$dir/display" "${SCREEN:-800x600}"; local started=$?
  PIDS+=($XVFB_PID)
  [ $started = 0 ] || fail "Xvfb for $name"
  printf -v "DISPLAY_$name" ':%s' "$(head -1 "$dir/display")"
}
pc_env() {
  local dir=$ROOT/$1 home=$ROOT/$1/home
  [ "${HOMES_UNDER_HOME:-}" = 1 ] && home=/home/$1
  echo PATH="$dir/bin:$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$dir/run" VANTREL_HKCU_DIR="$dir/hkcu" VANTREL_HKLM_DIR="$dir/hklm" \
    QT_SCALE_FACTOR="${SCALE:-1}"
}
scaled() { awk -v v="$1" -v s="${SCALE:-1}" 'BEGIN { printf "%d", v * s + 0.5 }'; } # a coordinate at scale 1
log_of() { echo "$ROOT/$1/home/.local/share/Vantrel/Logs/holvane.log"; }
# Starts Holvane for a PC in a namespace, under a computer name of its own. With a
# third argument "alone" it runs in a session of its own, so that it can be stopped
# (SIGSTOP) without the kernel hanging it up when a process of the scenario's group ends.
start_holvane() {
  local name=$1 ns=$2 display=DISPLAY_$1 homes= alone=
  [ "${HOMES_UNDER_HOME:-}" = 1 ] && homes="mount --bind '$ROOT/$name/users' /home && "
  [ "${3:-}" = alone ] && alone=setsid
  $alone env $(pc_env "$name") DISPLAY="${!display}" ip netns exec "$ns" unshare --uts --mount \
    sh -c "hostname $name && $homes exec '$HOLVANE'" > "$ROOT/$name/out" 2>&1 &
  LAST=$!
  PIDS+=($LAST)
}
log_has() { grep -q -- "$2" "$(log_of "$1")" 2>/dev/null; } # <pc> <text>
wait_log() { # <pc> <text> <seconds>
  wait_until "$3" log_has "$1" "$2"
}
# The number of lines of a PC's log that hold <text> is at least <n>.
log_count_at_least() { [ "$(grep -c -- "$2" "$(log_of "$1")" 2>/dev/null)" -ge "$3" ]; } # <pc> <text> <n>
shot() { # <pc> <name>
  local display=DISPLAY_$1
  sleep 2
  DISPLAY="${!display}" xwd -root -silent > "$ROOT/$1/shot.xwd" && python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$2.png"
}
shot_window() { # <pc> <window title> <name>: one window, for dialogs the root capture shows black
  local display=DISPLAY_$1 w
  sleep 2
  w=$(DISPLAY="${!display}" xdotool search --onlyvisible --name "^$2\$" | head -1)
  [ -n "$w" ] || fail "no window '$2' on $1"
  DISPLAY="${!display}" xwd -id "$w" -silent > "$ROOT/$1/shot.xwd" && python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$3.png"
}
# A message box opened while the program handles one of its own posted messages gets
# its first paint only with the next X event (without a window manager none comes):
# the pointer is moved over it first, as a user's would be.
shot_focus() { # <pc> <name>: the window that has the keyboard, such as a message box
  local display=DISPLAY_$1 w
  wait_until 5 box_focused "$1" || fail "$1: no message box has the keyboard"
  w=$(DISPLAY="${!display}" xdotool getwindowfocus)
  [ -n "$w" ] || fail "no focused window on $1"
  DISPLAY="${!display}" xdotool mousemove --window "$w" 4 4
  sleep 0.5
  DISPLAY="${!display}" xwd -id "$w" -silent > "$ROOT/$1/shot.xwd" && python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$2.png"
}
window_shown() { # <pc> <window title>
  local display=DISPLAY_$1
  DISPLAY="${!display}" xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1
}
# The keyboard lies on a mapped dialog or message box of <pc>'s (a window shown for
# another, which X marks transient): the keys that follow go to it. A box is logged
# before it is shown, so a script waits for this between the log line and its keys.
box_focused() { # <pc>
  local display=DISPLAY_$1 w
  w=$(DISPLAY="${!display}" xdotool getwindowfocus 2>/dev/null) || return 1
  DISPLAY="${!display}" xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' &&
    DISPLAY="${!display}" xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id'
}
wait_window() { # <pc> <window title> <seconds>
  wait_until "$3" window_shown "$1" "$2"
}
window_gone() { ! window_shown "$@"; } # <pc> <window title>
# The process <pid> has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }
click_in() { # <pc> <window title> <x> <y>: a click in a dialog
  local display=DISPLAY_$1 w
  w=$(DISPLAY="${!display}" xdotool search --onlyvisible --name "^$2\$" | head -1)
  [ -n "$w" ] || fail "no window '$2' on $1"
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$(scaled "$3")" "$(scaled "$4")" click 1
}
keys() { # <pc> <key>...: keys to the focused window
  local display=DISPLAY_$1
  shift
  DISPLAY="${!display}" xdotool key --delay 150 "$@"
}
# The main window scrolls where its screen is too short for it (at a large display
# scale): the part a click is for is scrolled into sight first.
scroll_main() { # <pc> <up|down>: prints how far the main window's content then lies above its top
  local display=DISPLAY_$1 w HEIGHT
  w=$(DISPLAY="${!display}" xdotool search --name '^Quolvex$' | head -1)
  eval "$(DISPLAY="${!display}" xdotool getwindowgeometry --shell "$w" | grep '^HEIGHT=')"
  local hidden=$(( $(scaled 420) - HEIGHT ))
  if [ "$hidden" -le 0 ]; then echo 0; return; fi
  DISPLAY="${!display}" xdotool mousemove --window "$w" 5 5 click --repeat 10 "$([ "$2" = up ] && echo 4 || echo 5)"
  sleep 0.3
  [ "$2" = up ] && echo 0 || echo "$hidden"
}
click_next() { # <pc>: the Next button of the main window
  local display=DISPLAY_$1 w off
  w=$(DISPLAY="${!display}" xdotool search --name '^Quolvex$' | head -1)
  [ -n "$w" ] || fail "no main window on $1"
  off=$(scroll_main "$1" down)
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$(scaled 526)" "$(( $(scaled 385) - off ))" click 1
}

# Selects /home in the upper list of Simple File Transfer, which shows / at first: a
# click on the list's first item, then its name typed.
select_home() { # <pc>
  local display=DISPLAY_$1
  click_in "$1" "Simple File Transfer" 310 88
  sleep 0.3
  DISPLAY="${!display}" xdotool type --delay 60 home
  sleep 0.5
}

# Selects a folder in a tree of the "Select Folders" dialog with the keyboard, from
# the root down: each name is typed to find it among the opened folder's children.
pick() { # <pc> <tree x> <name>...
  local pc=$1 x=$2
  shift 2
  click_in "$pc" "Select Folders" "$x" 102
  keys "$pc" Left
  for name in "$@"; do
    keys "$pc" Right Right
    local display=DISPLAY_$pc
    DISPLAY="${!display}" xdotool type --delay 60 "$name"
    sleep 0.5
  done
}
# From a's Tools page to Sync Selection with the pair of the two homes' Sync folders
# (HOMES_UNDER_HOME=1), picked with the keyboard as a user would.
choose_sync_homes() {
  click_at a 154 132
  wait_log a "Entering Page: Sync Selection" 10 || fail "a: no Sync Selection page"
  click_at a 79 346
  wait_window a "Select Folders" 10 || fail "a: no Select Folders dialog"
  pick a 60 home a Sync
  pick a 380 home b Sync
  click_in a "Select Folders" 502 492
  wait_until 2 window_gone a "Select Folders" || fail "a: the chosen pair was refused"
}
# Without the cable's udev rule installed (as on a test machine), the Connect page first
# offers the cable's driver; the user answers No, and the page goes on.
decline_driver() { # <pc>
  local display=DISPLAY_$1
  wait_log "$1" "Message 135" 5 || return 0
  sleep 0.5
  DISPLAY="${!display}" xdotool key Tab space
}


# Checks the tools, makes the two namespaces and the screenshot folder.
harness_init() {
  trap cleanup EXIT
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null || skip "Xvfb, xdotool and xwd are needed"
  ip netns add "$NA" 2>/dev/null || skip "network namespaces cannot be made here (root and iproute2 are needed)"
  ip netns add "$NB" || fail "second namespace"
  ip link add "qa$ID" type veth peer name "qb$ID" || fail veth
  ip link set "qa$ID" netns "$NA"; ip link set "qb$ID" netns "$NB"
  ip -n "$NA" addr add 169.254.29.1/16 dev "qa$ID"; ip -n "$NB" addr add 169.254.29.2/16 dev "qb$ID"
  for ns in "$NA" "$NB"; do ip -n "$ns" link set lo up; done
  ip -n "$NA" link set "qa$ID" up; ip -n "$NB" link set "qb$ID" up
  mkdir -p "$SHOTS"
}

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
# Two PCs whose link carries about 10 MB/s each way; a synchronises its Sync folder with
# b's, which holds a 300 MiB file, and returns once a's temporary copy of it has grown
# past 20 MB: the file is still on its way. Sets HOLVANE_A and HOLVANE_B.
sync_a_large_file_from_b() {
  command -v tc >/dev/null || skip "tc is needed to slow the link"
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
}
click_at() { # <pc> <x> <y>: a click in the main window
  local display=DISPLAY_$1 w
  w=$(DISPLAY="${!display}" xdotool search --name '^Quolvex$' | head -1)
  scroll_main "$1" up >/dev/null
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$(scaled "$2")" "$(scaled "$3")" click 1
}
