#!/usr/bin/env bash
# Runs the file browser demo under a private Xvfb and checks that its pictures exist.
set -euo pipefail
demo="$1"
out="$2"
if ! command -v xvfb-run >/dev/null; then
  if [ "${CI:-}" = true ]; then echo "xvfb-run is missing" >&2; exit 1; fi
  echo "skipped: xvfb-run is missing"; exit 0
fi
rm -rf "$out"; mkdir -p "$out"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
xvfb-run -a -s "-screen 0 1024x768x24" "$demo" "$out"
for f in tree-and-list.png large-icons.png new-folder-dialog.png transfer-dialog.png frame.png; do
  [ -s "$out/$f" ] || { echo "missing $f" >&2; exit 1; }
done
echo "screenshots in $out"
