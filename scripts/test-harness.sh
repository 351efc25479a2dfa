# Shared by the shell scripts that drive windows under Xvfb in the system tests.
# Source it; it defines skip and start_xvfb and changes nothing else.

# Skips the test (exit 77), or fails it on CI, where every tool must be present.
skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $1"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
# Starts an X server of <geometry> and waits for it; its display number goes to
# <file> and its pid to XVFB_PID. Returns 1 when it did not come up within 5 s.
start_xvfb() { # <file> <geometry>
  Xvfb -displayfd 1 -screen 0 "$2x24" -nolisten tcp > "$1" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 50); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
