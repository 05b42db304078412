#!/usr/bin/env bash
# less and man inside brisko: coloured lines and a jump in less, a search hit
# shown in reverse video in a man page laid out for the pane's width, the
# inner programs seeing the shell's size, and both leaving the screen clean.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells
run_and_wait "stty size >shell.size" shell.size
read -r rows cols <shell.size

{
  printf '\e[42m first \e[0m\n'
  for i in $(seq 2 500); do
    if [ "$i" = 250 ]; then printf '\e[44m middle \e[0m\n'; else echo "line $i"; fi
  done
} >lines.txt
run_and_wait "clear; printf '\\e[45m before \\e[0m\\n'; echo 1 >marked" marked

run_line "less -R lines.txt; echo \$? >less.rc"
settle 1
shot less-top >/dev/null
expect_cell less-top 1 2 green
xdotool type --delay 8 "250g"
settle
shot less-jump >/dev/null
expect_cell less-jump 1 2 blue
expect_none less-jump green "less left its first line on screen"
xdotool type --delay 8 "!stty size >less.size"
xdotool key Return
wait_until "less ran no command" test -s less.size
xdotool key Return
settle 0.3
xdotool type "q"
wait_until "less did not end" test -s less.rc
[ "$(cat less.rc)" = 0 ] || fail "less exit status $(cat less.rc)"
[ "$(cat less.size)" = "$rows $cols" ] || fail "less saw $(cat less.size), the shell $rows $cols"
settle
shot after-less >/dev/null
expect_cell after-less 1 2 magenta
for c in green blue; do
  expect_none after-less $c "$c from less left on the normal screen"
done

# Slim images may drop manual pages; the rest of this test still counts then.
if ! man -w ls >/dev/null 2>&1; then
  echo "note: no manual page for ls here, man part not run"
else
  run_line "MANPAGER=less man ls; echo \$? >man.rc"
  settle 1.5
  shot man-top >/dev/null
  # "LS(1) ... LS(1)": man laid the header out for the width it was given
  # (less a margin of up to two columns).
  edge=0
  for c in $((cols - 3)) $((cols - 2)) $((cols - 1)) "$cols"; do
    [ "$(pixels ink "$e2e_tmp/man-top.ppm" "$geom" 1 "$c")" -eq 0 ] || edge=$c
  done
  [ "$edge" -gt 0 ] || fail "man's header does not reach the right edge (column $cols)"
  [ "$(pixels ink "$e2e_tmp/man-top.ppm" "$geom" 1 $((cols / 2 - 12)))" -eq 0 ] ||
    fail "man's header is not spread over the line"
  xdotool type --delay 8 "/SYNOPSIS"
  xdotool key Return
  settle
  shot man-search >/dev/null
  # The hit is the top line, drawn in reverse video; the line below is plain.
  expect_cell man-search 1 3 other
  expect_cell man-search 2 3 background
  xdotool type "q"
  wait_until "man did not end" test -s man.rc
  [ "$(cat man.rc)" = 0 ] || fail "man exit status $(cat man.rc)"
  settle
  shot after-man >/dev/null
  expect_cell after-man 1 2 magenta
  expect_cell after-man 1 12 background

fi

exit_all
echo ok
