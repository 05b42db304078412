#!/usr/bin/env bash
# What programs print lands in the right cells with the right colours:
# 24-bit and 256-colour backgrounds, wide characters taking two cells,
# combining accents drawn on their base letter, reverse video, and the
# cursor hidden and shown again.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells
cat >show.sh <<'SH'
clear
printf '\e[48;2;0;0;255m  \e[48;2;10;200;30m  \e[0m\n'
printf '\u4e2d\u6587\e[45m \e[0m\n'
printf 'e\xcc\x81 e\n'
printf '\e[7m  \e[0m\e[48;5;196m  \e[0m\n'
printf '\e[?25l'
SH
run_and_wait "bash show.sh; echo 1 >shown" shown
settle
shot cells >/dev/null
check_rgb() {  # check_rgb ROW COL R,G,B
  local got; got=$(pixels rgb "$e2e_tmp/cells.ppm" "$geom" "$1" "$2")
  [ "$got" = "$3" ] || fail "cell $1,$2 has colour $got, expected $3"
}
expect_cell cells 4 3 red            # waits for the last line to be painted
check_rgb 1 1 0,0,255
check_rgb 1 2 0,0,255
check_rgb 1 3 10,200,30
expect_cell cells 1 5 background
# Two wide characters fill columns 1-4; the magenta cell follows them.
expect_cell cells 2 5 magenta
expect_cell cells 2 4 background other
expect_cell cells 2 6 background
# The accent adds ink above the letter, beyond a plain "e".
accented=$(pixels ink "$e2e_tmp/cells.ppm" "$geom" 3 1)
plain=$(pixels ink "$e2e_tmp/cells.ppm" "$geom" 3 3)
[ "$accented" -gt "$plain" ] || fail "combining accent not drawn: ink $accented% against $plain% for a plain e"
expect_cell cells 4 1 other
expect_cell cells 4 3 red
# The prompt is on row 5 after "$ "; the cursor is hidden, then shown.
[ "$(pixels ink "$e2e_tmp/cells.ppm" "$geom" 5 3)" -eq 0 ] || fail "hidden cursor drawn"
run_and_wait "printf '\\e[?25h'; clear; echo 1 >shown2" shown2
settle
shot shown >/dev/null
[ "$(pixels ink "$e2e_tmp/shown.ppm" "$geom" 1 3)" -gt 20 ] || fail "cursor not drawn after it was shown"
exit_all
echo ok
