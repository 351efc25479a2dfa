#!/usr/bin/env bash
# A migration between two Holvanes as a user runs it. Each PC has a disk of its own
# besides "/" (an ext4 image mounted in the PC's own mount namespace: "OldData" on the
# old PC, "NewData" on the new one). On the new PC the user picks Transfer Data, says
# this is the new computer, lets the scan run, unticks the music folder, maps the old
# PC's data disk to the new PC's, ticks its archive folder, adds a folder pair from the
# old PC's "/" to the new disk and runs the transfer. The new PC's folders must then
# equal the old PC's selection (diff -r), the music must be absent, and the transfer
# log must list every file. Before that, Next refuses while the new PC's documents
# folder is read-only, with the reason. A second pair of PCs: the old PC is killed in the middle
# of a large file; the new PC tells the loss and keeps no partial file.
# Screenshots of every migration page go to the folder given as the second argument.
# Usage: two-holvanes-migration.sh <holvane> <screenshot folder>
set -uo pipefail
HOLVANE=$1 SHOTS=$2
source "$(dirname "$0")/harness.sh"
harness_init
command -v mkfs.ext4 >/dev/null && command -v nsenter >/dev/null || skip "mkfs.ext4 and nsenter are needed"
MNT=/mnt/qh34-$ID
# The disks' mount points exist on the shared "/", empty outside their PC.
mkdir -p "$MNT/OldData" "$MNT/NewData" || skip "no folder can be made under /mnt"
cleanup_mnt() { cleanup; rmdir "$MNT/OldData" "$MNT/NewData" 2>/dev/null; rm -rf "$MNT"; }
trap cleanup_mnt EXIT

# A disk image holding the given folder's tree.
make_disk() { # <image> <folder>
  truncate -s 64M "$1" && mkfs.ext4 -q -d "$2" "$1" || fail "disk image $1"
}
# Holvane for a PC in its network namespace and a mount namespace of its own, with
# its disk mounted.
start_with_disk() { # <pc> <ns> <image> <mount point>
  local name=$1 display=DISPLAY_$1
  env $(pc_env "$name") DISPLAY="${!display}" ip netns exec "$2" unshare --uts --mount --propagation private \
    sh -c "hostname $name && mount -o loop '$3' '$4' && exec '$HOLVANE'" > "$ROOT/$name/out" 2>&1 &
  PIDS+=($!)
}
# The Holvane process of a PC (its environment names the PC's home).
pid_of() { # <pc>
  local p
  for p in $(pgrep -x holvane); do
    tr '\0' '\n' < /proc/$p/environ 2>/dev/null | grep -qx "HOME=$ROOT/$1/home" && { echo "$p"; return 0; }
  done
  return 1
}
# A command inside a PC's mount namespace, where its disk is mounted.
in_pc() { # <pc> <command...>
  local pc=$1; shift
  nsenter --mount="/proc/$(pid_of "$pc")/ns/mnt" "$@"
}
user_dirs() { # <pc>
  printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_MUSIC_DIR="$HOME/Music"\nXDG_PICTURES_DIR="$HOME/Pictures"\n' \
    > "$ROOT/$1/home/.config/user-dirs.dirs"
  mkdir -p "$ROOT/$1/home/Music" "$ROOT/$1/home/Pictures"
}
key() { local display=DISPLAY_$1; shift; DISPLAY="${!display}" xdotool key --delay 80 "$@"; }
type_text() { local display=DISPLAY_$1; DISPLAY="${!display}" xdotool type --delay 60 "$2"; }
click_window() { # <pc> <window title> <x> <y>
  local display=DISPLAY_$1 w
  w=$(DISPLAY="${!display}" xdotool search --name "^$2\$" | head -1)
  [ -n "$w" ] || fail "no window '$2' on $1"
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$3" "$4" click 1
}
# A screenshot at once, for pages that may not stay long.
shot_now() { # <pc> <name>
  local display=DISPLAY_$1
  DISPLAY="${!display}" xwd -root -silent > "$ROOT/$1/shot.xwd" && python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$2.png"
}
# The newest top-level window of that title (a message box over the main window).
shot_newest() { # <pc> <title> <name>
  local display=DISPLAY_$1 w
  sleep 1.5
  w=$(DISPLAY="${!display}" xdotool search --name "^$2\$" | tail -1)
  [ -n "$w" ] || fail "no window '$2' on $1"
  DISPLAY="${!display}" xwd -id "$w" -silent > "$ROOT/$1/shot.xwd" && python3 "$HARNESS_DIR/xwd2png.py" "$ROOT/$1/shot.xwd" "$SHOTS/$3.png"
}
# Rows are found by their names, never by where they lie: the machine's own volumes
# (a user's removable drive, a disk under /mnt) are listed beside the test's disks.
# Selects the row of the focused view whose name begins with <text>, by the view's
# keyboard search.
select_typed() { # <pc> <text>
  type_text "$1" "$2"; sleep 1.2
}
# Clicks at <x> (in window coordinates at scale 1) in the main window's selected row.
click_selected() { # <pc> <x>
  local display=DISPLAY_$1 w y
  w=$(DISPLAY="${!display}" xdotool search --name '^Quolvex$' | head -1)
  DISPLAY="${!display}" xwd -id "$w" -silent > "$ROOT/$1/rows.xwd" || fail "$1: no picture of the main window"
  y=$(python3 "$HARNESS_DIR/selected-row.py" "$ROOT/$1/rows.xwd" "$(scaled 30)" "$(scaled 560)") ||
    fail "$1: no selected row to click"
  DISPLAY="${!display}" xdotool mousemove --window "$w" "$(scaled "$2")" "$y" click 1
}
# Opens the selected folder of a tree and selects its sub-folders by typed names.
open_typed() { # <pc> <name>...
  local pc=$1 name; shift
  for name in "$@"; do
    key "$pc" Right; sleep 1
    type_text "$pc" "$name"; sleep 1.2
  done
}
# Tools, then the migration as the new computer, to the selection page.
to_selection() { # <old pc> <new pc> [shots]
  local shots=${3:-}
  to_tools "$1" "$2"
  [ -n "$shots" ] && shot "$2" migration-tools
  click_at "$2" 154 192 # "Transfer Data to New Computer"
  wait_log "$2" "Entering Page: Migration Old New" 10 || fail "$2: no old-or-new page"
  wait_log "$1" "Entering Page: Now Connected" 10 || fail "$1 did not step aside"
  [ -n "$shots" ] && shot "$2" migration-old-new
  click_at "$2" 300 250
  wait_log "$2" "Entering Page: Migration Scan" 10 || fail "$2: no scan page"
  [ -n "$shots" ] && shot_now "$2" migration-scan
  wait_log "$2" "Entering Page: Migration Selection" 120 || fail "$2: the scan did not end"
}

# The old PC: documents, music, pictures, a data disk with an archive, and a project
# folder on "/" that the user adds by hand.
make_pc a; make_pc b
user_dirs a; user_dirs b
A=$ROOT/a/home
echo "dear sir" > "$A/Documents/letter.txt"
mkdir -p "$A/Documents/Taxes 2023/receipts" "$A/Documents/empty folder"
head -c 300000 /dev/urandom > "$A/Documents/Taxes 2023/receipts/scan 1.pdf"
head -c 2000 /dev/urandom > "$A/Music/song.ogg"
head -c 50000 /dev/urandom > "$A/Pictures/photo.jpg"
mkdir -p "$ROOT/olddisk/Archive-$ID/2019" "$ROOT/newdisk/Projects"
echo "old books" > "$ROOT/olddisk/Archive-$ID/2019/books.txt"
head -c 120000 /dev/urandom > "$ROOT/olddisk/Archive-$ID/ledger.db"
mkdir -p "$MNT/Plans"
echo "the plan" > "$MNT/Plans/plan.txt"
make_disk "$ROOT/old.img" "$ROOT/olddisk"; make_disk "$ROOT/new.img" "$ROOT/newdisk"

start_with_disk a "$NA" "$ROOT/old.img" "$MNT/OldData"
start_with_disk b "$NB" "$ROOT/new.img" "$MNT/NewData"
to_selection a b shots
shot b migration-selection
# The tree: the user's folders (expanded), then My Computer with the old PC's drives.
click_at b 34 146                         # My Computer's expander
sleep 1
shot b migration-my-computer
# The group itself has nothing to edit.
click_at b 126 146                        # My Computer
click_at b 199 336                        # Properties
wait_log b "Message 184" 10 || fail "b: My Computer showed properties"
wait_until 5 box_focused b || fail "b: the message does not have the keyboard"
key b Return
sleep 0.5
# The old PC's data disk goes to the new PC's data disk.
click_at b 126 146                        # My Computer, for the keyboard
select_typed b "Local Disk ($MNT/OldData)"
click_at b 199 336                        # Properties
shot_window b "Drive Properties" migration-drive-mapping
click_window b "Drive Properties" 200 255 # the new PC's drives
sleep 0.7
type_text b "$MNT/NewData"; key b Return  # the new PC's data disk, by its mount point
shot_window b "Drive Properties" migration-drive-mapping-changed
click_window b "Drive Properties" 234 444 # OK
sleep 1
click_at b 126 146
select_typed b "Local Disk ($MNT/OldData)"
key b Right                               # opens OldData
sleep 1
select_typed b "Archive-$ID"
click_selected b 95                       # its archive folder's box
# A folder pair: the plans on the old PC's "/" into a folder of the new disk.
click_at b 79 336                         # Add Folder
shot_window b "Select Folders" migration-add-folder
click_window b "Select Folders" 60 102    # the old PC's tree, then its "/"
key b Home
open_typed b mnt "qh34-$ID" Plans
click_window b "Select Folders" 380 120   # the new PC's tree, then its drive NewData,
key b Home Left                           # wherever the tree opened (at the user's home)
select_typed b "Local Disk ($MNT/NewData)"
open_typed b Projects
shot_window b "Select Folders" migration-add-folder-chosen
click_window b "Select Folders" 502 492   # OK
sleep 1
grep -q "Message 18[5-9]\|Message 19[0-9]\|Message 20[01]" "$(log_of b)" && fail "b: the folder pair was refused"
click_at b 75 128                         # My Music's box: not transferred
sleep 1
shot b migration-selection-edited
# The new PC's documents folder cannot be written for now (its volume is read-only,
# which root cannot write either): Next refuses with the reason, and stays.
B=$ROOT/b/home
in_pc b mount --bind "$B/Documents" "$B/Documents" && in_pc b mount -o remount,bind,ro "$B/Documents" ||
  fail "b: the documents folder could not be made read-only"
click_next b
wait_log b "Message: Cannot write to '$B/Documents' on the new computer. (" 10 ||
  fail "b: Next did not refuse the read-only documents folder"
wait_until 5 box_focused b || fail "b: the refusal does not have the keyboard"
shot_newest b Quolvex migration-destination-refused
key b Return
sleep 1
grep -q "Entering Page: Migration Progress" "$(log_of b)" && fail "b: the transfer started despite the refusal"
in_pc b umount "$B/Documents" || fail "b: the documents folder could not be made writable again"
click_next b
wait_log b "Entering Page: Migration Progress" 10 || fail "b: Next did not start the transfer"
wait_log b "Entering Page: Migration Finished" 120 || fail "b: the transfer did not finish"
shot b migration-finished
[ -e "/Archive-$ID" ] && { rm -rf "/Archive-$ID"; fail "the archive went to the new PC's / instead of its data disk"; }

diff -r "$A/Documents" "$B/Documents" || fail "the documents differ"
diff -r "$A/Pictures" "$B/Pictures" || fail "the pictures differ"
[ -e "$B/Music/song.ogg" ] && fail "the unticked music was transferred"
in_pc b diff -r "$ROOT/olddisk/Archive-$ID" "$MNT/NewData/Archive-$ID" || fail "the archive differs on the new disk"
in_pc b diff -r "$MNT/Plans" "$MNT/NewData/Projects" || fail "the added folder pair differs"
LOG=$(find "$B" -name Transfer.log | head -1)
[ -n "$LOG" ] || fail "b wrote no transfer log"
for f in letter.txt "scan 1.pdf" photo.jpg books.txt ledger.db plan.txt; do
  grep -qF "$f" "$LOG" || fail "the transfer log does not list $f"
done
grep -qF song.ogg "$LOG" && fail "the transfer log lists the unticked music"
[ -z "$(find "$B" -name '.quolvex-*')" ] || fail "temporary files were left on b"

# The old PC is killed in the middle of a large file. The first pair ends first, so
# that its discovery does not meet the second pair's.
for pc in a b; do pid=$(pid_of $pc) && kill "$pid"; done
sleep 1
make_pc c; make_pc d
C=$ROOT/c/home D=$ROOT/d/home
echo small > "$C/Documents/a small.txt"
head -c 600M /dev/urandom > "$C/Documents/b large.bin"
start_holvane c "$NA"; start_holvane d "$NB"
to_selection c d
click_next d
wait_log d "Entering Page: Migration Progress" 10 || fail "d: Next did not start the transfer"
# The kill follows the first sight of the staged copy at once: on a quiet machine the
# whole file takes only a few seconds.
OLD_PC=$(pid_of c) || fail "c is not running"
staging() { [ -n "$(find "$D/Documents" -name '.quolvex-*' 2>/dev/null)" ]; }
wait_until 30 staging || fail "d: the large file was not being copied"
kill -KILL "$OLD_PC"
shot_now d migration-progress
wait_log d "Message 612" 60 || fail "d: the loss was not told"
wait_until 5 box_focused d || fail "d: the message does not have the keyboard"
shot_newest d Quolvex migration-connection-lost-message
key d Return
shot d migration-connection-lost
grep -q "Entering Page: Migration Finished" "$(log_of d)" || fail "d: no finished page after the loss"
[ -e "$D/Documents/b large.bin" ] && fail "d kept a partial copy of the large file"
[ -z "$(find "$D" -name '.quolvex-*')" ] || fail "d kept a staged copy of the large file"
for f in "$D/Documents"/*; do
  [ -e "$f" ] || continue
  cmp -s "$f" "$C/Documents/$(basename "$f")" || fail "d holds a file that differs from c's: $f"
done
echo PASS
