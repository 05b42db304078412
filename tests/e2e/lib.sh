# Shared helpers for the end-to-end tests: a private Xvfb, a temporary home,
# and the brisko binary under test ($BRISKO).
set -euo pipefail

e2e_tmp=$(mktemp -d /tmp/brisko-e2e.XXXXXX)
xvfb_pid=
brisko_pid=

e2e_cleanup() {
  if [ -n "$brisko_pid" ] && kill -0 "$brisko_pid" 2>/dev/null; then
    kill "$brisko_pid" 2>/dev/null || true
    wait "$brisko_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$e2e_tmp"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
  local fifo=$e2e_tmp/display
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" 2>"$e2e_tmp/xvfb.log" &
  xvfb_pid=$!
  local n=0
  while [ ! -s "$fifo" ]; do
    n=$((n + 1)); [ $n -lt 100 ] || fail "Xvfb did not start"
    sleep 0.1
  done
  export DISPLAY=":$(head -1 "$fifo")"
  unset QT_QPA_PLATFORM
}

# A fresh home and configuration directory for brisko and its shells.
make_home() {
  export HOME=$e2e_tmp/home
  export XDG_CONFIG_HOME=$HOME/.config
  mkdir -p "$XDG_CONFIG_HOME/brisko"
}

# wait_for_window NAME: waits until a window titled NAME is mapped; prints its id.
wait_for_window() {
  local id n=0
  while :; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -z "$id" ] || { echo "$id"; return 0; }
    n=$((n + 1)); [ $n -lt 150 ] || fail "no window named $1"
    sleep 0.1
  done
}

# screenshot WINDOW FILE: saves the window's pixels as PNG.
screenshot() {
  import -window "$1" "$2"
}
