# Shared helpers for the end-to-end tests: a private Xvfb, a temporary home,
# and the brisko binary under test ($BRISKO).
set -euo pipefail

e2e_tmp=$(mktemp -d /tmp/brisko-e2e.XXXXXX)
xvfb_pid=
brisko_pid=

e2e_cleanup() {
  if declare -F e2e_cleanup_hook >/dev/null; then e2e_cleanup_hook || true; fi
  if [ -n "$brisko_pid" ] && kill -0 "$brisko_pid" 2>/dev/null; then
    kill "$brisko_pid" 2>/dev/null || true
    wait "$brisko_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "${E2E_KEEP:-}" ]; then echo "kept $e2e_tmp" >&2; else rm -rf "$e2e_tmp"; fi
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

# --- Helpers for driving a live brisko with real programs ---------------------

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${LSAN_OPTIONS:=suppressions=$e2e_dir/../lsan.supp}"
export LSAN_OPTIONS

# wait_until WHAT COMMAND...: retries COMMAND for up to about 10 s.
wait_until() {
  local what=$1 n=0; shift
  until "$@"; do
    n=$((n + 1)); [ $n -lt 100 ] || fail "$what"
    sleep 0.1
  done
}

# launch_brisko [ARGS...]: starts $BRISKO (output in $e2e_tmp/out.log), waits
# for its window and gives it focus; sets brisko_pid and win.
launch_brisko() {
  "$BRISKO" "$@" >"$e2e_tmp/out.log" 2>&1 &
  brisko_pid=$!
  win=$(wait_for_window brisko)
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
}

# start_brisko [ARGS...]: a fresh Xvfb and home, bash with a plain "$ " prompt,
# brisko started in $HOME; sets brisko_pid and win and gives the window focus.
start_brisko() {
  BRISKO=$(readlink -f "$BRISKO")
  start_xvfb
  make_home
  export SHELL=/bin/bash
  export LANG=C.UTF-8
  unset LC_ALL LC_MESSAGES TMUX PROMPT_COMMAND
  cat >"$HOME/.bashrc" <<'RC'
PS1='$ '
unset HISTFILE
RC
  cd "$HOME"
  launch_brisko "$@"
  wait_until "no shell started" test "$(shells)" -ge 1
  # The shell is ready once it runs what it is typed.
  run_line "echo ready >.ready"
  wait_until "the shell never answered" test -s .ready
  rm -f .ready
}

# shells: how many shells brisko runs right now.
shells() { pgrep -P "$brisko_pid" 2>/dev/null | wc -l; }

# run_line TEXT: types TEXT and Return into the focused pane.
run_line() {
  xdotool type --delay 8 -- "$1"
  xdotool key Return
}

# run_and_wait TEXT FILE: runs TEXT and waits until the shell has written FILE.
run_and_wait() {
  rm -f "$2"
  run_line "$1"
  wait_until "no $2 after: $1" test -s "$2"
}

# shot NAME: screenshot of the window as $e2e_tmp/NAME.ppm; prints the path.
shot() {
  local png=$e2e_tmp/$1.png ppm=$e2e_tmp/$1.ppm
  screenshot "$win" "$png"
  convert "$png" -depth 8 ppm:"$ppm"
  echo "$ppm"
}

pixels() { python3 "$e2e_dir/pixels.py" "$@"; }

# settle: lets a program's output reach the screen before a screenshot.
settle() { sleep "${1:-0.6}"; }

# measure_cells: clears the pane, prints a red block at row 5, columns 10-11,
# and sets geom ("x0 y0 cw ch") from where it was painted.
measure_cells() {
  run_line "clear; printf '\\e[5;10H\\e[41m  \\e[0m\\e[10;1H'"
  local n=0
  while :; do
    settle 0.3
    geom=$(pixels grid "$(shot measure)" 5 10 2 2>/dev/null) && break
    n=$((n + 1)); [ $n -lt 20 ] || fail "no red block painted"
  done
  run_line "clear"
  settle 0.3
}

# expect_cell NAME ROW COL CLASS...: the cell in screenshot NAME is one of
# CLASS. A loaded machine may paint late, so a miss retakes NAME a few times.
expect_cell() {
  local name=$1 row=$2 col=$3 got tries=0; shift 3
  while :; do
    got=$(pixels cell "$e2e_tmp/$name.ppm" "$geom" "$row" "$col")
    for want in "$@"; do [ "$got" = "$want" ] && return 0; done
    tries=$((tries + 1)); [ $tries -lt 10 ] || break
    sleep 0.3
    shot "$name" >/dev/null
  done
  fail "cell $row,$col in $name is $got, expected $*"
}

# expect_none NAME CLASS WHY: no CLASS pixels below the tab bar in NAME
# (retaken a few times, as above).
expect_none() {
  local tries=0
  until [ "$(screen_count "$1" "$2")" -eq 0 ]; do
    tries=$((tries + 1)); [ $tries -lt 10 ] || fail "$3"
    sleep 0.3
    shot "$1" >/dev/null
  done
}

# screen_count NAME CLASS: CLASS pixels in screenshot NAME below the tab bar.
screen_count() {
  local y0
  y0=$(echo "$geom" | cut -d' ' -f2)
  pixels count "$e2e_tmp/$1.ppm" "$2" 0 "$y0" 100000 100000
}

# wait_brisko_end WHY: waits up to about 10 s for brisko to end by itself
# (failing with WHY) and checks that its exit status is 0.
wait_brisko_end() {
  local n=0 status=0
  while kill -0 "$brisko_pid" 2>/dev/null; do
    n=$((n + 1)); [ $n -lt 100 ] || fail "$1"
    sleep 0.1
  done
  wait "$brisko_pid" || status=$?
  brisko_pid=
  [ "$status" -eq 0 ] || { cat "$e2e_tmp/out.log" >&2; fail "exit status $status"; }
}

# exit_all: types exit into every shell until brisko ends; checks its status
# is 0 and that no shell it started outlives it (PIDS: shell pids to check).
exit_all() {
  local pids=$* n=0 status=0
  while kill -0 "$brisko_pid" 2>/dev/null; do
    n=$((n + 1)); [ $n -lt 40 ] || fail "brisko still running after exits"
    run_line "exit"
    sleep 0.4
  done
  wait "$brisko_pid" || status=$?
  brisko_pid=
  [ "$status" -eq 0 ] || { cat "$e2e_tmp/out.log" >&2; fail "exit status $status"; }
  for p in $pids; do
    if kill -0 "$p" 2>/dev/null; then fail "shell $p outlived brisko"; fi
  done
}
