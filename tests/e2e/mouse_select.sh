#!/usr/bin/env bash
# Selecting with the mouse as a person does, read back through the
# clipboard: a triple click and Ctrl+Shift+C take the whole line, a drag
# takes text across two lines, and the wheel scrolls the history (the top
# row then shown is copied with a triple click). What the clipboard holds is
# pasted with Ctrl+Shift+V into `cat` and compared.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells
run_and_wait "stty size >size" size
read -r rows _ <size

# cell_xy ROW COL [AT]: a pixel of a 1-based cell, AT of its width from the
# left (0.5, the middle, unless given; the middle is already the right half).
cell_xy() { awk -v g="$geom" -v r="$1" -v c="$2" -v f="${3:-0.5}" \
  'BEGIN { split(g, a, " "); printf "%d %d", a[1] + (c - 1 + f) * a[3], a[2] + (r - 0.5) * a[4] }'; }

# clipboard_into FILE: pastes the clipboard into `cat >FILE`, ends cat and
# waits until the shell is back.
clipboard_into() {
  rm -f "$1" "$1.go" "$1.done"
  run_line "stty -echo; echo >$1.go; cat >$1; stty echo; echo >$1.done"
  wait_until "cat for $1 never started" test -e "$1.go"
  sleep 0.2
  xdotool key ctrl+shift+v
  sleep 0.2
  xdotool key Return ctrl+d
  wait_until "cat for $1 never ended" test -e "$1.done"
}

# triple_click ROW COL: three clicks on a cell, 80 ms apart.
triple_click() {
  local x y
  read -r x y <<<"$(cell_xy "$1" "$2")"
  xdotool mousemove --window "$win" "$x" "$y" click --repeat 3 --delay 80 1
  sleep 0.3
}

run_and_wait "clear; printf 'first words here\\nsecond row text\\nthird one\\n'; echo >printed" printed
settle 0.3

# A triple click selects the whole line; Ctrl+Shift+C copies it.
triple_click 1 9
xdotool key ctrl+shift+c
clipboard_into line.txt
[ "$(cat line.txt)" = "first words here" ] || fail "triple click copied '$(cat line.txt)'"

# A drag from the left half of row 1 column 7 to the right half of row 2
# column 6 takes "words here" and "second".
read -r x1 y1 <<<"$(cell_xy 1 7 0.2)"
read -r xm ym <<<"$(cell_xy 2 2 0.5)"
read -r x2 y2 <<<"$(cell_xy 2 6 0.8)"
xdotool mousemove --window "$win" "$x1" "$y1" mousedown 1
sleep 0.1
xdotool mousemove --window "$win" "$xm" "$ym"
sleep 0.1
xdotool mousemove --window "$win" "$x2" "$y2"
sleep 0.1
xdotool mouseup 1
sleep 0.2
shot dragged >/dev/null
plain=$(pixels rgb "$e2e_tmp/dragged.ppm" "$geom" 3 12)
for cell in "1 7" "1 16" "2 1" "2 6"; do
  [ "$(pixels rgb "$e2e_tmp/dragged.ppm" "$geom" $cell)" != "$plain" ] || fail "cell $cell not drawn selected"
done
for cell in "1 6" "2 8"; do
  [ "$(pixels rgb "$e2e_tmp/dragged.ppm" "$geom" $cell)" = "$plain" ] || fail "cell $cell drawn selected"
done
xdotool key ctrl+shift+c
clipboard_into drag.txt
[ "$(cat drag.txt)" = "$(printf 'words here\nsecond')" ] || fail "drag copied '$(cat drag.txt)'"

# The wheel: with 300 numbers printed, the bottom row is the prompt and the
# top row shows 302 - rows. Three notches up and one down scroll 6 lines
# (3 per notch) back, so the top row then shows 296 - rows.
run_and_wait "clear; seq 1 300; echo >counted" counted
settle 0.3
read -r x y <<<"$(cell_xy 5 5)"
xdotool mousemove --window "$win" "$x" "$y"
xdotool click --repeat 3 --delay 60 4
sleep 0.2
xdotool click 5
sleep 0.3
triple_click 1 2
xdotool key ctrl+shift+c
clipboard_into top.txt
[ "$(cat top.txt)" = "$((296 - rows))" ] || fail "after the wheel the top row read '$(cat top.txt)', expected $((296 - rows))"

exit_all
echo ok
