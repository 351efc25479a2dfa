# Shared by the shell scripts that drive windows under Xvfb in the system tests.
# Source it; it defines PATIENCE, skip, wait_until and start_xvfb and changes nothing else.

# Every cap on a wait is written as the seconds the event takes on an idle machine; a
# wait gives up only after PATIENCE times that, so that a machine running four times as
# many busy threads as it has cores still sees the event in time. A wait ends as soon as
# its event comes, so the factor costs nothing when all goes well. CTest hands the
# build's factor to every test; run by hand, a script takes the same default.
PATIENCE=${QUOLVEX_TEST_PATIENCE:-5}

# Skips the test (exit 77), or fails it on CI, where every tool must be present.
skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $1"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
# Runs <command...> every 0.1 s until it succeeds; returns 1 when it has not after
# <seconds> (idle-machine seconds, stretched by PATIENCE).
wait_until() { # <seconds> <command...>
  local end
  end=$(awk -v s="$1" -v p="$PATIENCE" -v now="$SECONDS" 'BEGIN { printf "%d", now + s * p + 0.999 }')
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}
# Starts an X server of <geometry> and waits for it; its display number goes to
# <file> and its pid to XVFB_PID. Returns 1 when it did not come up (5 s idle).
start_xvfb() { # <file> <geometry>
  Xvfb -displayfd 1 -screen 0 "$2x24" -nolisten tcp > "$1" 2>/dev/null &
  XVFB_PID=$!
  wait_until 5 test -s "$1"
}
