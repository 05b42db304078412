#!/usr/bin/env bash
# The mouse as a person uses it: a double click selects a word, which is
# drawn selected and goes through Ctrl+Shift+C and Ctrl+Shift+V into a
# command; the right button's menu splits the pane, opens a tab and closes
# that workspace again.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells
run_and_wait "stty size >full.size" full.size
read -r rows cols <full.size
run_and_wait "clear; echo 'alpha pasteme omega'; echo 1 >m" m

# cell_xy ROW COL: the pixel at the middle of a cell.
cell_xy() { awk -v g="$geom" -v r="$1" -v c="$2" \
  'BEGIN { split(g, a, " "); printf "%d %d", a[1] + (c - 0.5) * a[3], a[2] + (r - 0.5) * a[4] }'; }
read -r x y <<<"$(cell_xy 1 9)"
xdotool mousemove --window "$win" "$x" "$y" click --repeat 2 --delay 80 1
settle 0.4
shot selected >/dev/null
plain=$(pixels rgb "$e2e_tmp/selected.ppm" "$geom" 1 18)
for col in 7 10 13; do
  [ "$(pixels rgb "$e2e_tmp/selected.ppm" "$geom" 1 $col)" != "$plain" ] || fail "column $col not drawn selected"
done
for col in 5 15; do
  [ "$(pixels rgb "$e2e_tmp/selected.ppm" "$geom" 1 $col)" = "$plain" ] || fail "column $col drawn selected"
done
xdotool key ctrl+shift+c
xdotool type "echo "
xdotool key ctrl+shift+v
xdotool type " >out"
xdotool key Return
wait_until "the paste made no file" test -s out
[ "$(cat out)" = pasteme ] || fail "pasted '$(cat out)'"

# menu_pick N: opens the context menu over the pane and takes its Nth item
# (Copy, Paste, Open in File Manager, Split Horizontally, Split Vertically,
# New Tab, Close Workspace).
menu_pick() {
  local before; before=$(xdotool search --onlyvisible --name '' | wc -l)
  xdotool mousemove --window "$win" 300 300 click 3
  wait_until "no context menu" test "$(xdotool search --onlyvisible --name '' | wc -l)" -gt "$before"
  for _ in $(seq "$1"); do xdotool key Down; sleep 0.05; done
  xdotool key Return
}
menu_pick 5
wait_until "Split Vertically started no shell" test "$(shells)" -eq 2
run_and_wait "stty size >split.size" split.size
read -r s_rows s_cols <split.size
[ "$s_rows" -eq "$rows" ] && [ $((s_cols * 2)) -le "$cols" ] ||
  fail "after Split Vertically the new pane has $s_rows $s_cols of $rows $cols"
menu_pick 6
wait_until "New Tab started no shell" test "$(shells)" -eq 3
run_and_wait "echo \$\$ >tab.pid; stty size >tab.size" tab.size
[ "$(cat tab.size)" = "$rows $cols" ] || fail "new tab has $(cat tab.size)"
menu_pick 7
wait_until "Close Workspace left its shell" test "$(shells)" -eq 2
kill -0 "$(cat tab.pid)" 2>/dev/null && fail "closed workspace's shell alive"
exit_all
echo ok
