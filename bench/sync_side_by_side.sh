#!/bin/sh
# The 20,000-file tree synchronised by the engines of two commits, side by side in the
# same rounds (sync_bench.py --against): Release builds of the test peer for each,
# made from `git archive` of the commit in a folder outside the repository and kept
# there for the next run.
#
#   bench/sync_side_by_side.sh BASE NEW BUILDS WORK [ROUNDS] [sync_bench.py options...]
#
# BASE, NEW: commits (anything git names: a hash, a branch, HEAD). BASE == NEW gives the
# noise of the comparison. BUILDS: where the sources and builds go (src-<hash>,
# rel-<hash>). WORK: the bench's work folder, not below /tmp. ROUNDS: 4 by default.
# Runs from anywhere inside the repository.
set -eu
[ $# -ge 4 ] || { sed -n '2,12p' "$0"; exit 2; }
base=$1 new=$2 builds=$3 work=$4
shift 4
rounds=${1:-4}
[ $# -gt 0 ] && shift
repo=$(git rev-parse --show-toplevel)
mkdir -p "$builds" "$work"

# The test peer of a commit, built once: prints its path.
peer() {
    hash=$(git -C "$repo" rev-parse --short=7 "$1^{commit}")
    src="$builds/src-$hash" build="$builds/rel-$hash"
    if [ ! -d "$src" ]; then
        git -C "$repo" archive --prefix="src-$hash/" "$hash" | tar -x -C "$builds"
    fi
    if [ ! -x "$build/common/transportsex/quolvex_peer" ]; then
        cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOLVEX_BUILD_TESTS=ON \
            -DQUOLVEX_BUILD_BENCH=ON >"$builds/configure-$hash.log" 2>&1
        cmake --build "$build" -j"${BUILD_JOBS:-4}" --target quolvex_peer >"$builds/build-$hash.log" 2>&1
    fi
    echo "$build/common/transportsex/quolvex_peer"
}

base_peer=$(peer "$base")
new_peer=$(peer "$new")
echo "engine: $new ($new_peer)"
echo "against: $base ($base_peer)"
exec python3 "$repo/bench/sync_bench.py" --peer "$new_peer" --against "$base_peer" --tree small \
    --repeat "$rounds" --work "$work" "$@"
