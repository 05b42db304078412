#!/usr/bin/env bash
# tmux inside brisko: its green status line on the last row, a coloured cell
# drawn through tmux at the right place, a split whose shells see their
# share of the size, a click that picks a pane and a wheel turn that starts
# copy mode (mouse reports), detaching back to a clean normal screen, and
# attaching again to the same picture.
. "$(dirname "$0")/lib.sh"
start_brisko
export TMUX_TMPDIR=$HOME
e2e_cleanup_hook() { TMUX_TMPDIR=$HOME tmux kill-server 2>/dev/null; }
measure_cells
run_and_wait "stty size >shell.size" shell.size
read -r rows cols <shell.size
run_and_wait "clear; printf '\\e[45m before \\e[0m\\n'; echo 1 >marked" marked

run_line "TMUX_TMPDIR=\$HOME tmux -f /dev/null new-session -s e2e \\; set -g mouse on; echo \$? >tmux.rc"
settle 1.5
run_and_wait "stty size >inner.size" inner.size
[ "$(cat inner.size)" = "$((rows - 1)) $cols" ] ||
  fail "the shell in tmux sees $(cat inner.size), expected $((rows - 1)) $cols"
run_line "clear; printf '\\e[3;5H\\e[44m  \\e[0m\\e[6;1H'"
settle
shot tmux >/dev/null
expect_cell tmux "$rows" $((cols / 2)) green
expect_cell tmux 3 5 blue
expect_cell tmux 3 7 background
expect_cell tmux 1 2 background

# Ctrl+B % splits side by side: two shells of about half the width each.
xdotool key ctrl+b percent
settle 1
run_and_wait "stty size >right.size; echo \$TMUX_PANE >right.pane" right.size
read -r r_rows r_cols <right.size
[ "$r_rows" = $((rows - 1)) ] && [ $((r_cols * 2 + 1)) -ge $((cols - 1)) ] &&
  [ $((r_cols * 2 + 1)) -le $((cols + 1)) ] || fail "right pane sees $r_rows $r_cols of $rows $cols"
[ "$(cat right.pane)" = "%1" ] || fail "typed into pane $(cat right.pane)"
settle
shot split >/dev/null
expect_cell split 3 5 blue          # the left pane keeps its picture

# With tmux's mouse on, a click in the left half picks the left pane and
# the wheel there starts copy mode, whose "[0/0]" is drawn in yellow.
xdotool mousemove --window "$win" 100 200 click 1
settle 0.5
run_and_wait "echo \$TMUX_PANE >left.pane" left.pane
[ "$(cat left.pane)" = "%0" ] || fail "the click left the keys in pane $(cat left.pane)"
xdotool click 4 click 4
settle
shot copy-mode >/dev/null
[ $(( $(screen_count copy-mode yellow) + $(screen_count copy-mode red) )) -gt 30 ] ||
  fail "the wheel started no copy mode"
xdotool type q
xdotool key ctrl+b d
wait_until "tmux did not detach" test -s tmux.rc
[ "$(cat tmux.rc)" = 0 ] || fail "tmux exit status $(cat tmux.rc)"
settle
shot detached >/dev/null
expect_cell detached 1 2 magenta
for c in green blue; do
  expect_none detached $c "$c from tmux left on the normal screen"
done

run_line "TMUX_TMPDIR=\$HOME tmux attach -t e2e"
settle 1.5
shot attached >/dev/null
expect_cell attached "$rows" $((cols / 2)) green
expect_cell attached 3 5 blue
run_line "tmux kill-server"
settle 1
run_and_wait "tmux ls >sessions 2>&1; echo \$? >ls.rc" ls.rc
[ "$(cat ls.rc)" != 0 ] || fail "tmux server still running: $(cat sessions)"
exit_all
echo ok
