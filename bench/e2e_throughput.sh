#!/usr/bin/env bash
# Whole-program figures under a private Xvfb, printed as text (not a CTest test):
#   - `cat` of a 64 MiB file of mixed coloured text in a brisko pane, against
#     the same file drained from bare pseudo-terminals with nothing parsing
#     (one in its default modes, drained 64 KiB a read, and `script -qc`);
#   - time from start to the first painted prompt;
#   - resident memory with one pane and with 16 panes, each with 10,000 lines
#     of history filled.
# Usage: bash bench/e2e_throughput.sh [BRISKO]  (default: the release build in
# build/h-e2e-rel; build it with
#   cmake -S . -B build/h-e2e-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKO_TESTS=OFF
#   cmake --build build/h-e2e-rel --target brisko)
top=$(cd "$(dirname "$0")/.." && pwd)
BRISKO=${1:-$top/build/h-e2e-rel/src/app/brisko}
[ -x "$BRISKO" ] || { echo "no brisko at $BRISKO" >&2; exit 1; }
export BRISKO
. "$top/tests/e2e/lib.sh"
helper=$top/bench/e2e_throughput.py
runs=${E2E_RUNS:-3}

now_ns() { date +%s%N; }
best() { sort -n | head -1; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
rss_mib() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$brisko_pid/status"; }

echo "cores: $(nproc)"
echo "brisko: $BRISKO"
data=$e2e_tmp/mixed.txt
python3 "$helper" gen "$data" 64
echo "data: $(($(stat -c %s "$data") / 1048576)) MiB of mixed coloured text"

# First painted prompt, each start in a fresh X server and home.
start_xvfb
make_home
export SHELL=/bin/bash LANG=C.UTF-8
printf "PS1='\$ '\nunset HISTFILE\n" >"$HOME/.bashrc"
cd "$HOME"
firsts=()
for _ in $(seq "$runs"); do
  firsts+=("$(python3 "$helper" first-prompt "$BRISKO")")
  sleep 0.3
done
first_s=$(printf '%s\n' "${firsts[@]}" | median)

# Throughput inside a real window.
start_brisko_here() {
  "$BRISKO" >"$e2e_tmp/out.log" 2>&1 &
  brisko_pid=$!
  win=$(wait_for_window brisko)
  xdotool windowsize "$win" 1280 780
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  wait_until "no shell" test "$(shells)" -ge 1
  run_and_wait "echo ready >.ready" .ready
}
# Bare pseudo-terminals with nothing parsing, each run beside one in the
# window so that both meet the same load: one pty in its default modes, as a
# shell's is (newlines turned into CR LF), drained 64 KiB at a time; and the
# one `script` sets up, copied to /dev/null.
start_brisko_here
bare=() scripted=() inside=()
for i in $(seq "$runs"); do
  bare+=("$(python3 "$helper" bare "$data" | awk '{ printf "%d", $1 * 1e9 }')")
  s=$(now_ns)
  script -qc "cat '$data'" /dev/null >/dev/null
  e=$(now_ns)
  scripted+=($((e - s)))
  run_and_wait "clear; s=\$(date +%s%N); cat '$data'; e=\$(date +%s%N); echo \$((e - s)) >t$i" "t$i"
  inside+=("$(cat "t$i")")
done
bare_ns=$(printf '%s\n' "${bare[@]}" | best)
script_ns=$(printf '%s\n' "${scripted[@]}" | best)
inside_ns=$(printf '%s\n' "${inside[@]}" | best)

# The same cat in a tab that is not shown: the engine alone, without painting.
xdotool key ctrl+shift+t
wait_until "no second tab" test "$(shells)" -eq 2
run_and_wait "echo ready >.ready2" .ready2
xdotool key shift+Left
hidden=()
for i in $(seq "$runs"); do
  rm -f "h$i"
  run_line "clear; sleep 1; s=\$(date +%s%N); cat '$data'; e=\$(date +%s%N); echo \$((e - s)) >h$i"
  sleep 0.3
  xdotool key shift+Right
  wait_until "hidden cat $i did not end" test -s "h$i"
  hidden+=("$(cat "h$i")")
  xdotool key shift+Left
done
hidden_ns=$(printf '%s\n' "${hidden[@]}" | best)
kill "$brisko_pid"; wait "$brisko_pid" 2>/dev/null || true

# Memory: every shell fills 10,000 lines of history (beyond a screen) at start.
cat >"$HOME/.bashrc" <<'RC'
PS1='$ '
unset HISTFILE
seq -f '%g: the quick brown fox jumps over the lazy dog 0123456789 abcdefghij' 1 10200
echo $$ >"$HOME/filled.$$"
RC
rm -f "$HOME"/filled.*
filled() { ls "$HOME"/filled.* 2>/dev/null | wc -l; }
start_brisko_here
wait_until "the first pane did not fill" test "$(filled)" -eq 1
sleep 1
one_pane=$(rss_mib)

# 16 panes as a 4 x 4 grid: four columns, then each column cut in four.
split() {  # split KEY: splits the focused pane; its new shell fills its history
  local before; before=$(filled)
  xdotool key "$1"
  local n=0
  until [ "$(filled)" -gt "$before" ]; do
    n=$((n + 1)); [ $n -lt 300 ] || fail "split $1 gave no new filled shell"
    sleep 0.1
  done
}
split ctrl+shift+parenleft; xdotool key ctrl+shift+Left; split ctrl+shift+parenleft
xdotool key ctrl+shift+Right; xdotool key ctrl+shift+Right; split ctrl+shift+parenleft
xdotool key ctrl+shift+Left ctrl+shift+Left ctrl+shift+Left
for column in 1 2 3 4; do
  split ctrl+shift+parenright; xdotool key ctrl+shift+Up; split ctrl+shift+parenright
  xdotool key ctrl+shift+Down; split ctrl+shift+parenright
  [ "$column" = 4 ] || xdotool key ctrl+shift+Right
done
[ "$(shells)" -eq 16 ] || fail "expected 16 shells, found $(shells)"
sleep 2
sixteen=$(rss_mib)
screenshot "$win" "$e2e_tmp/sixteen.png"
[ -z "${E2E_KEEP:-}" ] || cp "$e2e_tmp/sixteen.png" /tmp/brisko-e2e-sixteen.png
kill "$brisko_pid"; wait "$brisko_pid" 2>/dev/null || true
brisko_pid=

awk -v b="$bare_ns" -v sc="$script_ns" -v i="$inside_ns" -v hd="$hidden_ns" -v f="$first_s" -v one="$one_pane" -v six="$sixteen" 'BEGIN {
  mib = 64
  printf "bare pty (default modes): %7.3f s  %7.1f MiB/s\n", b / 1e9, mib / (b / 1e9)
  printf "bare pty (script -qc):    %7.3f s  %7.1f MiB/s\n", sc / 1e9, mib / (sc / 1e9)
  printf "brisko pane:              %7.3f s  %7.1f MiB/s\n", i / 1e9, mib / (i / 1e9)
  printf "brisko, tab not shown:    %7.3f s  %7.1f MiB/s\n", hd / 1e9, mib / (hd / 1e9)
  printf "ratio brisko / bare pty (default modes): %.2f\n", b / i
  printf "ratio brisko / script -qc:               %.2f\n", sc / i
  printf "first painted prompt: %.3f s (median)\n", f
  printf "VmRSS, 1 pane with 10,000 lines of history:    %s MiB\n", one
  printf "VmRSS, 16 panes with 10,000 lines of history each: %s MiB\n", six
}'
echo "runs each: $runs (best time for cat, median for the prompt)"
