#!/usr/bin/env bash
# vim inside brisko: typed keys edit and save a file, its coloured number
# column and cursor land on the right cells, it sees the same size as the
# shell, and leaving it restores the screen it covered.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells

# A magenta mark on the normal screen, which vim's alternate screen covers.
run_and_wait "clear; printf '\\e[45m before \\e[0m\\n'; echo 1 >marked" marked
run_line "vim -u NONE -N -i NONE -c 'set number' -c 'hi LineNr ctermbg=2 ctermfg=0' notes.txt; echo \$? >vim.rc"
settle 1
xdotool type --delay 8 "ihello world"
settle
shot vim-insert >/dev/null
# "  1 " is the number column; the cursor waits after "hello world".
expect_cell vim-insert 1 1 green
expect_cell vim-insert 1 2 green
cursor=$(pixels ink "$e2e_tmp/vim-insert.ppm" "$geom" 1 16)
blank=$(pixels ink "$e2e_tmp/vim-insert.ppm" "$geom" 1 24)
[ "$cursor" -ge 25 ] && [ "$blank" -eq 0 ] ||
  fail "cursor cell ink $cursor%, blank cell ink $blank%"
expect_none vim-insert magenta "the normal screen shows through vim"

xdotool key Escape
run_line ":call writefile([&lines . ' ' . &columns], 'vim.size')"
wait_until "vim wrote no size" test -s vim.size
run_line ":wq"
wait_until "vim did not end" test -s vim.rc
[ "$(cat vim.rc)" = 0 ] || fail "vim exit status $(cat vim.rc)"
[ "$(cat notes.txt)" = "hello world" ] || fail "notes.txt holds '$(cat notes.txt)'"

run_and_wait "stty size >shell.size" shell.size
[ "$(cat shell.size)" = "$(cat vim.size)" ] ||
  fail "shell sees $(cat shell.size), vim saw $(cat vim.size)"
settle
shot after >/dev/null
expect_cell after 1 2 magenta
expect_none after green "vim's number column left on the normal screen"

exit_all
echo ok
