#!/usr/bin/env bash
# A split made with Ctrl+Shift+( and its divider dragged with the mouse: both
# panes' terminals take their new widths (stty size in each agrees).
. "$(dirname "$0")/lib.sh"
start_xvfb
make_home
export SHELL=/bin/bash
cd "$HOME"

launch_brisko

# ask FILE: the focused pane's shell writes its size (rows columns) to FILE.
ask() {
  rm -f "$1"
  xdotool type --delay 10 "stty size >$1"
  xdotool key Return
  wait_until "no answer in $1" test -s "$1"
}
cols() { cut -d' ' -f2 "$1"; }
rows() { cut -d' ' -f1 "$1"; }

wait_until "no shell started" test "$(shells)" -eq 1
ask whole
xdotool key ctrl+shift+parenleft
wait_until "Ctrl+Shift+( made no second pane" test "$(shells)" -eq 2
ask right1                      # the new pane, on the right, has the focus
xdotool key ctrl+shift+Left
ask left1
xdotool key ctrl+shift+Right
ask right1b
[ "$(cat right1)" = "$(cat right1b)" ] || fail "focus did not come back to the right pane"
[ "$(rows left1)" = "$(rows whole)" ] || fail "a side-by-side split changed the rows"
diff=$(( $(cols left1) - $(cols right1) ))
[ "${diff#-}" -le 1 ] || fail "halves of $(cols left1) and $(cols right1) columns"

# The divider lies in the middle of the container, which fills the window
# below the title bar; drag it to a quarter of the width.
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
mid=$(( wx + (ww - 2) / 2 ))
y=$(( wy + wh / 2 ))
xdotool mousemove "$mid" "$y" mousedown 1
for x in $(( mid - 40 )) $(( mid - 100 )) $(( wx + ww / 4 )); do
  xdotool mousemove "$x" "$y"
  sleep 0.05
done
xdotool mouseup 1
sleep 0.3

ask right2                      # the release gives the focus back
xdotool key ctrl+shift+Left
ask left2
echo "whole $(cat whole) halves $(cat left1) | $(cat right1) after the drag $(cat left2) | $(cat right2)"
[ "$(cols left2)" -lt $(( $(cols left1) * 2 / 3 )) ] || fail "left pane not narrower"
[ "$(cols right2)" -gt $(( $(cols right1) * 4 / 3 )) ] || fail "right pane not wider"
[ "$(rows left2)" = "$(rows whole)" ] && [ "$(rows right2)" = "$(rows whole)" ] ||
  fail "the drag changed the rows"
total1=$(( $(cols left1) + $(cols right1) ))
total2=$(( $(cols left2) + $(cols right2) ))
diff=$(( total1 - total2 ))
[ "${diff#-}" -le 1 ] || fail "columns lost in the drag: $total1 before, $total2 after"

kill -0 "$brisko_pid" || fail "brisko died"
echo "ok"
