#!/usr/bin/env bash
# Closing workspaces whose shells are busy: vim in one tab, less and a
# background job in the other. Ctrl+Shift+W on each ends every program in
# them, and brisko ends with status 0 once the last workspace is gone.
. "$(dirname "$0")/lib.sh"
start_brisko
seq 1 1000 >numbers
run_and_wait "echo \$\$ >shell1.pid" shell1.pid
run_line "vim -u NONE -N -i NONE numbers"
xdotool key ctrl+shift+t
wait_until "no second tab" test "$(shells)" -eq 2
run_and_wait "echo \$\$ >shell2.pid; sleep 300 & echo \$! >job.pid" job.pid
run_line "less numbers"
wait_until "vim not running" test -n "$(pgrep -x -P "$(cat shell1.pid)" vim)"
wait_until "less not running" test -n "$(pgrep -x -P "$(cat shell2.pid)" less)"
pids=$(echo $(cat shell1.pid shell2.pid job.pid) $(pgrep -P "$(cat shell1.pid)") $(pgrep -P "$(cat shell2.pid)"))
echo "processes: $pids"

xdotool key ctrl+shift+w
wait_until "closing the tab left its shell" test "$(shells)" -eq 1
kill -0 "$brisko_pid" || fail "brisko ended with a workspace left"
xdotool key ctrl+shift+w
wait_brisko_end "brisko still running after closing both workspaces"
all_gone() { for p in $pids; do ! kill -0 "$p" 2>/dev/null || return 1; done; }
n=0
until all_gone || [ $n -ge 50 ]; do sleep 0.1; n=$((n + 1)); done
for p in $pids; do
  ! kill -0 "$p" 2>/dev/null || fail "process $p ($(ps -o comm= -p "$p")) outlived brisko"
done
echo ok
