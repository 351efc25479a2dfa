#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh            default build, all tests
#   scripts/test.sh asan       AddressSanitizer + UBSan build, unit tests
#   scripts/test.sh tsan       ThreadSanitizer build, unit tests
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

preset="${1:-default}"
if [ "$preset" = default ] && [ "${CI:-}" = true ]; then
  preset=ci
fi

# The preset names the build folder (CI's lies under /tmp, where the user's own folders
# of the tests' homes must work as anywhere else).
build=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
[ -n "$build" ] || { echo "cmake --preset $preset named no build folder" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)"

labels=()
case "$preset" in
  asan|tsan) labels=(-L unit) ;;
esac

# ThreadSanitizer cannot map its shadow memory with the kernel's widest address randomisation.
if [ "$preset" = tsan ] && [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
  sysctl -q vm.mmap_rnd_bits=28 2>/dev/null || true
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${labels[@]}"
