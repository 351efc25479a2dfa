#!/usr/bin/env bash
# Installs what is missing, builds and starts Holvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build/default -j"$(nproc)" --target holvane updater_app
exec build/default/zelvio/holvane/holvane "$@"
