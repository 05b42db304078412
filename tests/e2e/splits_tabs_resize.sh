#!/usr/bin/env bash
# Several shells at once: splits share the window, focus moves reach the
# right shell, a second tab, window resizes that every shell sees, a history
# that survives re-wrapping, and closing it all without a shell left behind.
. "$(dirname "$0")/lib.sh"
start_brisko
measure_cells

# whoami_as NAME: the focused shell writes its pid and size to NAME.pid/.size.
whoami_as() { run_and_wait "echo \$\$ >$1.pid; stty size >$1.size" "$1.size"; }
pid_of() { cat "$1.pid"; }
cols_of() { cut -d' ' -f2 "$1.size"; }
rows_of() { cut -d' ' -f1 "$1.size"; }

whoami_as a
full_rows=$(rows_of a) full_cols=$(cols_of a)
# No state.toml yet: the window leaves room for the tab bar and the scroll
# bar around an 80 x 24 terminal.
[ "$(cat a.size)" = "24 80" ] || fail "a first start gives a terminal of $(cat a.size)"
xdotool key ctrl+shift+parenleft      # side by side: a | b
wait_until "no second shell" test "$(shells)" -eq 2
settle 0.4  # the shell exists before its pane has taken the focus
whoami_as b
xdotool key ctrl+shift+parenright     # stacked in the right half: b / c
wait_until "no third shell" test "$(shells)" -eq 3
settle 0.4  # the shell exists before its pane has taken the focus
whoami_as c
[ "$(rows_of b)" -eq "$full_rows" ] || fail "b has $(rows_of b) rows before the second split"
[ $(( $(rows_of c) * 2 )) -ge $((full_rows - 2)) ] || fail "c has $(rows_of c) of $full_rows rows"
[ $(( $(cols_of b) * 2 )) -ge $((full_cols - 4)) ] && [ $(( $(cols_of b) * 2 )) -le "$full_cols" ] ||
  fail "b has $(cols_of b) of $full_cols columns"
[ "$(cols_of c)" -eq "$(cols_of b)" ] || fail "b and c differ in width"

# Focus moves, each checked by the shell that takes the next line.
check_focus() {  # check_focus KEY EXPECTED-PANE...
  local key=$1 got; shift
  xdotool key "$key"
  whoami_as now
  got=$(pid_of now)
  for want in "$@"; do [ "$got" = "$(pid_of "$want")" ] && return 0; done
  fail "$key gave shell $got, expected pane $*"
}
check_focus ctrl+shift+Left a
whoami_as a                            # a's new, narrower size
[ $(( $(cols_of a) + $(cols_of b) )) -le "$full_cols" ] || fail "a and b overlap"
check_focus ctrl+shift+Right b c
check_focus ctrl+shift+Up b
check_focus ctrl+shift+Down c
check_focus ctrl+shift+Up b
check_focus ctrl+Tab a c
check_focus ctrl+Tab a b c
check_focus ctrl+Tab a b c
[ "$(shells)" -eq 3 ] || fail "$(shells) shells in three panes"

# A second tab with one full-size shell and a history to keep.
xdotool key ctrl+shift+t
wait_until "no tab shell" test "$(shells)" -eq 4
settle 0.4  # the shell exists before its pane has taken the focus
whoami_as t
[ "$(cat t.size)" = "$full_rows $full_cols" ] || fail "new tab has $(cat t.size)"
run_and_wait "clear; printf '\\e[45m%150s\\e[0m\\n' ''; seq 1 300; echo 1 >filled" filled
check_focus shift+Left a b c
check_focus shift+Right t

# Resizes: every shell sees its new size.
for size in "1100 700" "560 380" "1000 620"; do
  read -r w h <<<"$size"
  xdotool windowsize "$win" "$w" "$h"
  settle 0.8
  whoami_as t
  [ "$(rows_of t)" -ne "$full_rows" ] || fail "tab shell kept $full_rows rows at ${w}x$h"
  [ "$(cols_of t)" -le $((w / 5)) ] || fail "impossible $(cols_of t) columns at width $w"
done
grown_rows=$(rows_of t) grown_cols=$(cols_of t)
[ "$grown_cols" -gt "$full_cols" ] && [ "$grown_rows" -gt "$full_rows" ] ||
  fail "tab shell sees $grown_rows $grown_cols after growing from $full_rows $full_cols"
check_focus shift+Left a b c
# The split panes took their shares of the new size too: each is now wider
# and taller than the small right-hand panes were.
seen=
for p in a b c; do
  xdotool key ctrl+Tab
  whoami_as now
  seen="$seen $(pid_of now)"
  [ "$(rows_of now)" -gt "$(rows_of c)" ] && [ "$(cols_of now)" -gt "$(cols_of c)" ] ||
    fail "a pane sees $(cat now.size) after growing; c had $(cat c.size)"
done
for p in a b c; do
  case "$seen " in *" $(pid_of $p) "*) ;; *) fail "Ctrl+Tab never reached $p";; esac
done
xdotool key shift+Right
whoami_as t

# The wide magenta line, re-wrapped three times, is still the oldest line.
xdotool mousemove --window "$win" 200 200
xdotool click --repeat 250 --delay 2 4
settle
shot history >/dev/null
expect_cell history 1 2 magenta
# 150 cells re-wrapped to the final width: the second row ends where it must.
expect_cell history 2 $((150 - grown_cols)) magenta
expect_cell history 2 $((150 - grown_cols + 2)) background
expect_cell history 3 3 background
xdotool click --repeat 250 --delay 2 5
settle

# Ctrl+Shift+W closes the tab and ends its shell; exits end the rest.
xdotool key ctrl+shift+w
wait_until "the tab's shell still runs" test "$(shells)" -eq 3
kill -0 "$(pid_of t)" 2>/dev/null && fail "closed tab's shell still alive"
exit_all "$(pid_of a)" "$(pid_of b)" "$(pid_of c)"
echo ok
