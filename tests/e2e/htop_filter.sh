#!/usr/bin/env bash
# htop inside brisko: its coloured header, selection bar and key bar at the
# right rows, a typed filter that leaves one process listed, its settings
# file written on quit, and the normal screen back afterwards.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells
run_and_wait "stty size >shell.size" shell.size
read -r rows cols <shell.size
marker="sleep 31$RANDOM$RANDOM"
run_and_wait "$marker & echo \$! >sleep.pid" sleep.pid
run_and_wait "clear; printf '\\e[45m before \\e[0m\\n'; echo 1 >marked" marked

run_line "htop; echo \$? >htop.rc"
settle 2
# Backslash opens the filter (F4 too, but brisko sends no function keys).
xdotool key backslash
xdotool type --delay 8 "$marker"
xdotool key Return
settle 1.5
shot htop >/dev/null
header=$(pixels blobrow "$e2e_tmp/htop.ppm" "$geom" green)
[ "$header" -gt 2 ] && [ "$header" -lt $((rows - 2)) ] || fail "htop's column header at row $header"
expect_cell htop "$header" 3 green
# The one process left, selected (cyan, or brown-yellow while the filter holds).
expect_cell htop $((header + 1)) 3 cyan yellow red
expect_cell htop $((header + 2)) 3 background
expect_cell htop "$rows" 4 cyan                  # "Help" in the key bar
expect_cell htop 1 2 background                 # not the mark of the normal screen

xdotool type "q"
wait_until "htop did not end" test -s htop.rc
[ "$(cat htop.rc)" = 0 ] || fail "htop exit status $(cat htop.rc)"
[ -s .config/htop/htoprc ] || fail "htop wrote no settings"
run_and_wait "stty size >after.size" after.size
[ "$(cat after.size)" = "$rows $cols" ] || fail "size changed to $(cat after.size)"
settle
shot after >/dev/null
expect_cell after 1 2 magenta
for c in green cyan; do
  expect_none after $c "$c from htop left on the normal screen"
done
kill "$(cat sleep.pid)"
exit_all
echo ok
