#!/usr/bin/env bash
# brisko as a user meets it: a bash prompt on screen, a typed command, a
# second tab from Ctrl+Shift+T, and `exit` in both tabs ending the program
# with status 0.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
start_xvfb
make_home
export SHELL=/bin/bash
cd "$HOME"

"$BRISKO" >"$e2e_tmp/out.log" 2>&1 &
brisko_pid=$!
win=$(wait_for_window brisko)

# The prompt is drawn once bash has started: poll the window's pixels.
n=0
until screenshot "$win" "$e2e_tmp/shot.png" &&
      convert "$e2e_tmp/shot.png" -depth 8 ppm:"$e2e_tmp/shot.ppm" &&
      python3 "$here/prompt_pixels.py" "$e2e_tmp/shot.ppm" >"$e2e_tmp/pixels.log" 2>&1; do
  n=$((n + 1)); [ $n -lt 50 ] || { cat "$e2e_tmp/pixels.log" >&2; fail "no prompt on screen"; }
  sleep 0.2
done
cat "$e2e_tmp/pixels.log"

xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
xdotool type --delay 10 "echo \$\$ >first-tab"
xdotool key Return
wait_until "typed command made no file" test -s first-tab
[ "$(shells)" -eq 1 ] || fail "expected one shell, found $(shells)"

xdotool key ctrl+shift+t
wait_until "Ctrl+Shift+T opened no second shell" test "$(shells)" -eq 2
# The keys now reach the new tab's shell, which started in the same directory.
xdotool type --delay 10 "echo \$\$ >second-tab"
xdotool key Return
wait_until "the second tab did not take the typing" test -s second-tab
[ "$(cat first-tab)" != "$(cat second-tab)" ] || fail "both files from one shell"

xdotool type --delay 10 "exit"
xdotool key Return
wait_until "exit closed no tab" test "$(shells)" -eq 1
kill -0 "$brisko_pid" 2>/dev/null || fail "brisko ended with a tab left"

xdotool type --delay 10 "exit"
xdotool key Return
wait_brisko_end "brisko still running after the last exit"
if xdotool search --onlyvisible --name '^brisko$' >/dev/null 2>&1; then
  fail "window still mapped"
fi
echo "ok"
