#!/usr/bin/env bash
# The Type column of the details view on a French desktop (LANG=fr_FR.UTF-8): files of
# types the MIME database does not know by their names (.xyz, .bin, a name that ends in
# a dot) read as the database's own description of unknown data in French, as a known
# type (.txt) does, never as English made up here ("XYZ File"). The expected texts
# come from the database's XML itself. A picture of the list goes to the output folder.
# Usage: unknown-type-in-users-language.sh <filebrowser_frame_demo> <output folder> <xwd2png.py>
set -uo pipefail
DEMO=$1 OUT=$2 XWD2PNG=$3
source "$(dirname "$0")/frame-harness.sh" unknown-type-in-users-language
need_tools Xvfb xwd python3
XML=/usr/share/mime/packages/freedesktop.org.xml
[ -r "$XML" ] || skip "the shared MIME database is needed"
start_display
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=fr_FR.UTF-8

# The French comment of a type, from the database's XML.
comment_fr() {
  python3 - "$XML" "$1" <<'PY'
import sys, xml.etree.ElementTree as E
ns = '{http://www.freedesktop.org/standards/shared-mime-info}'
lang = '{http://www.w3.org/XML/1998/namespace}lang'
for t in E.parse(sys.argv[1]).getroot().iter(ns + 'mime-type'):
    if t.get('type') == sys.argv[2]:
        print(next(c.text for c in t.iter(ns + 'comment') if c.get(lang) == 'fr'))
PY
}
UNKNOWN=$(comment_fr application/octet-stream) TEXT=$(comment_fr text/plain)
[ -n "$UNKNOWN" ] && [ -n "$TEXT" ] || fail "no French comments in $XML"

HERE=$ROOT/here PEER=$ROOT/peer
mkdir -p "$HERE" "$PEER"
for f in data.xyz firmware.bin ends-in-a-dot. notes.txt; do echo x > "$HERE/$f"; done
echo x > "$PEER/p.txt"
start_demo "$HERE" "$PEER" details
sleep 0.5
shot types-fr
type_of() { grep "^upper-type $1"$'\t' "$ROOT/out" | cut -f2; }
for f in data.xyz firmware.bin ends-in-a-dot.; do
  [ "$(type_of "$f")" = "$UNKNOWN" ] || fail "$f reads '$(type_of "$f")', not the database's '$UNKNOWN'"
done
[ "$(type_of notes.txt)" = "$TEXT" ] || fail "notes.txt reads '$(type_of notes.txt)', not '$TEXT'"
echo "OK: unknown types read '$UNKNOWN' beside '$TEXT'; picture in $OUT"
