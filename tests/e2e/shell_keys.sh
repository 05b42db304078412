#!/usr/bin/env bash
# Keys a person uses at a bash prompt, typed by xdotool into brisko: line
# editing, history, completion, Alt as Meta, text beyond ASCII, and the
# control keys of job control. Each case ends in a file the shell wrote.
. "$(dirname "$0")/lib.sh"
start_brisko
echo "contents of the file" >uniquename_4711.txt

keys() { xdotool key --delay 20 "$@"; }
typed() { xdotool type --delay 8 -- "$1"; }

# Each case types into the prompt and leaves its result in out.
case_home()      { typed "cho hi >out"; keys Home; typed "e"; keys Return; }
case_delete()    { typed "echo abXc >out"; keys Left Left Left Left Left Left Left Delete Return; }
case_ctrl_u()    { typed "garbage words"; keys ctrl+u; typed "echo clean >out"; keys Return; }
case_history()   { run_line "echo one >earlier"; wait_until "no earlier" test -s earlier
                   keys Up End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
                   typed "out"; keys Return; }
case_complete()  { typed "cat uniquen"; keys Tab; typed " >out"; keys Return; }
case_alt_b()     { typed "echo x y >out"; keys alt+b alt+b; typed "z "; keys Return; }
# xdotool maps a spare key code for each character outside the keymap; a
# slower pace keeps that from racing the program that reads the keys.
case_unicode()   { typed "echo "; xdotool type --delay 120 "é中"; typed " >out"; keys Return; }
case_ctrl_c()    { run_line "sleep 100"; sleep 0.5; keys ctrl+c; run_line "echo \$? >out"; }
case_ctrl_d()    { run_line "cat >out"; sleep 0.3; typed "typed line"; keys Return ctrl+d; }
case_ctrl_z()    { run_line "sleep 100"; sleep 0.5; keys ctrl+z
                   run_line "jobs -s | wc -l >out; kill -9 %1"; }
case_backspace() { typed "echo abcd"; keys BackSpace BackSpace; typed " >out"; keys Return; }

cases=(
  "home|hi"
  "delete|abc"
  "ctrl_u|clean"
  "history|one"
  "complete|contents of the file"
  "alt_b|x z y"
  "unicode|é中"
  "ctrl_c|130"
  "ctrl_d|typed line"
  "ctrl_z|1"
  "backspace|ab"
)
failed=0
for entry in "${cases[@]}"; do
  name=${entry%%|*} want=${entry#*|}
  rm -f out
  "case_$name"
  n=0
  while [ ! -s out ] && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
  got=$(cat out 2>/dev/null || echo "(no file)")
  if [ "$got" = "$want" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: got '$got', expected '$want'" >&2
    failed=1
    keys ctrl+c   # a clean prompt for the next case
    sleep 0.3
  fi
done
[ "$failed" = 0 ] || fail "some keys did not do what bash expects"
exit_all
echo ok
