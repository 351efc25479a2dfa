#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one from its seed
# corpus in fuzz/corpus/<target> for FUZZ_SECONDS (default 60), several at once.
# A crash fails the run; its input is kept in build/fuzz/artifacts.
#   scripts/fuzz.sh            every target
#   scripts/fuzz.sh NAME...    only these targets
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target fuzzers -j"$(nproc)"

seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}"
work=build/fuzz/run
artifacts=build/fuzz/artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local name="$1" binary="$2"
  # The tree's corpus is only read: new inputs go to a working copy.
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/$name/"; fi
  if "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$artifacts/$name-" "$work/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -c '' "$work/$name.log") log lines)"
  else
    echo "fuzz $name: FAILED" >&2
    tail -n 60 "$work/$name.log" >&2
    return 1
  fi
}
export -f run_one
export seconds work artifacts

targets=()
while read -r name binary; do
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    targets+=("$name $binary")
  fi
done < build/fuzz/fuzzers.txt

if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets" >&2
  exit 1
fi
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"'
