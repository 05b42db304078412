#!/usr/bin/env bash
# A start directory handed over as a file manager does (file://...), with a
# space and bytes that are not UTF-8 in its name: the first shell starts
# there, and so does a new tab.
. "$(dirname "$0")/lib.sh"
start_xvfb
make_home
export SHELL=/bin/bash
odd=$(printf '%s/start \377\376 here' "$HOME")
mkdir -p "$odd"
cd /

launch_brisko --not-an-option "file://$odd" -w /tmp

wait_until "no shell started" test "$(shells)" -eq 1
xdotool type --delay 10 "pwd -P >\"\$HOME/first\""
xdotool key Return
wait_until "the first shell did not answer" test -s "$HOME/first"
[ "$(cat "$HOME/first")" = "$odd" ] || fail "first shell in $(cat "$HOME/first" | od -c | head -2)"

xdotool key ctrl+shift+t
wait_until "no second tab" test "$(shells)" -eq 2
xdotool type --delay 10 "pwd -P >\"\$HOME/second\"; exit"
xdotool key Return
wait_until "the second shell did not answer" test -s "$HOME/second"
[ "$(cat "$HOME/second")" = "$odd" ] || fail "new tab in $(cat "$HOME/second" | od -c | head -2)"
wait_until "the second tab stayed" test "$(shells)" -eq 1
xdotool type --delay 10 "exit"
xdotool key Return
wait_brisko_end "brisko still running after the last exit"
echo "ok"
