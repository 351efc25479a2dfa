#!/usr/bin/env bash
# Installs what is missing, builds and starts Holvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build/default -j"$(nproc)"
if [ -x build/default/zelvio/zelvio/holvane ]; then
  exec build/default/zelvio/zelvio/holvane "$@"
fi
echo "Holvane is not built yet: this tree has the libraries it will stand on, and their tests." >&2
exit 1
