#!/usr/bin/env bash
# brisko starts under a real X server and maps its window.
. "$(dirname "$0")/lib.sh"
start_xvfb
make_home
"$BRISKO" >"$e2e_tmp/out.log" 2>&1 &
brisko_pid=$!
win=$(wait_for_window brisko)
screenshot "$win" "$e2e_tmp/shot.png"
[ -s "$e2e_tmp/shot.png" ] || fail "no screenshot"
kill -0 "$brisko_pid" || fail "brisko died"
echo "ok"
