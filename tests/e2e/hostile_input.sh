#!/usr/bin/env bash
# Hostile output into a live pane: about 20 s of random bytes, fuzz corpus
# files and absurd control sequences while the window is resized at random.
# brisko must not crash, must keep its memory bounded, must keep handling
# its window (state.toml follows the last resize), must let the other pane's
# shell take typed keys while the flood runs, and must still deliver typed
# keys to both shells afterwards. E2E_SEED replays a run.
. "$(dirname "$0")/lib.sh"
seed=${E2E_SEED:-$RANDOM$RANDOM}
echo "seed $seed"
RANDOM=$seed
start_brisko
whoami() { run_and_wait "echo \$\$ >$1.pid" "$1.pid"; }
whoami a
xdotool key ctrl+shift+parenleft
wait_until "no second shell" test "$(shells)" -eq 2
settle 0.4  # the shell exists before its pane has taken the focus
whoami b

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$brisko_pid/status"; }
base=$(rss_kib)
corpus=$e2e_dir/../fuzz/corpus
run_line "python3 '$e2e_dir/hostile_bytes.py' 20 $seed '$corpus' 2>hostile.count; echo \$? >hostile.rc"

samples=()
start=$SECONDS
asked=
while [ ! -s hostile.rc ]; do
  if [ -z "$asked" ] && [ $((SECONDS - start)) -ge 8 ]; then
    # Mid-flood, the quiet pane answers a typed command.
    asked=1
    xdotool key ctrl+shift+Left
    t0=$(date +%s%N)
    whoami during
    echo "mid-flood answer from the quiet pane: $(( ($(date +%s%N) - t0) / 1000000 )) ms"
    [ "$(cat during.pid)" = "$(cat a.pid)" ] || fail "mid-flood typing reached another shell"
    xdotool key ctrl+shift+Right
  fi
  kill -0 "$brisko_pid" 2>/dev/null ||
    { grep -v 'OpenType support missing' "$e2e_tmp/out.log" | tail -20 >&2
      fail "brisko died during the flood (seed $seed)"; }
  [ $((SECONDS - start)) -lt 60 ] || fail "the flood did not end (seed $seed)"
  case $((RANDOM % 4)) in
    0) w=$((RANDOM % 60 + 1)) h=$((RANDOM % 60 + 1)) ;;           # absurdly small
    *) w=$((RANDOM % 1200 + 80)) h=$((RANDOM % 700 + 60)) ;;
  esac
  xdotool windowsize "$win" "$w" "$h"
  samples+=("$(rss_kib)")
  sleep 0.$((RANDOM % 5 + 1))
done
[ "$(cat hostile.rc)" = 0 ] || fail "the generator failed (seed $seed)"
[ -n "$asked" ] || fail "the flood ended before the mid-flood check (seed $seed)"
echo "bytes written: $(cat hostile.count)"

# One last size, then the GUI thread must have caught up with it.
xdotool windowsize "$win" 900 560
wait_until "state.toml never showed the last size" \
  grep -q 'window_width *= *900' "$XDG_CONFIG_HOME/brisko/state.toml"

# Keys still reach both shells.
whoami after_b
[ "$(cat after_b.pid)" = "$(cat b.pid)" ] || fail "typing reached another shell"
run_and_wait "stty size >b.size" b.size
[ "$(cut -d' ' -f1 b.size)" -gt 5 ] || fail "flooded pane sees $(cat b.size) at 900x560"
xdotool key ctrl+shift+Left
whoami after_a
[ "$(cat after_a.pid)" = "$(cat a.pid)" ] || fail "focus move reached another shell"

# Memory: bounded by history limits, so the second half of the run holds
# about what the first half reached.
n=${#samples[@]}
peak=0 half=0
for i in "${!samples[@]}"; do
  s=${samples[$i]}
  [ "$s" -le "$peak" ] || peak=$s
  [ "$i" -ge $((n / 2)) ] || { [ "$s" -le "$half" ] || half=$s; }
done
last=$(rss_kib)
echo "VmRSS KiB: start $base, peak $peak (first half $half), after $last, $n samples"
[ "$peak" -lt $((base + 1024 * 1024)) ] || fail "VmRSS peaked at $peak KiB from $base (seed $seed)"
[ "$last" -lt $((half * 3 / 2 + 100 * 1024)) ] ||
  fail "VmRSS still growing: $last KiB after $half KiB in the first half (seed $seed)"

exit_all "$(cat a.pid)" "$(cat b.pid)"
echo ok
