#!/usr/bin/env bash
# Runs term-replay on every recording and compares the screen, history,
# cursor and alternate-screen flag it prints with what tmux drew. The same
# comparison, cell by cell, is part of term_tests; this one checks the tool.
#
#   tools/record-session/check-replay.sh PATH/TO/term-replay [DIR]
#
# Recordings that resize the pane are left out: term-replay applies resizes
# after the whole input, not where they happened. Needs jq.

set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: $0 PATH/TO/term-replay [DIR]" >&2; exit 2; }
replay=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=${2:-$(cd "$here/../.." && pwd)/tests/term/recordings}
command -v jq >/dev/null || { echo "$0: jq is not installed" >&2; exit 1; }

scratch=$(mktemp -d /tmp/check-replay.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

state() { sed -n "s/^$1=//p" "$2"; }

failed=0
for bytes in "$dir"/*.bytes; do
    name=$(basename "$bytes" .bytes)
    if [[ -e $dir/$name.resizes ]]; then
        echo "$name: skipped (resizes)"
        continue
    fi
    for chunk in 0 1; do
        json="$scratch/$name.json"
        args=(--cols 80 --rows 24 --scrollback 10000)
        (( chunk > 0 )) && args+=(--chunk "$chunk")
        "$replay" "${args[@]}" "$bytes" > "$json"
        history=$(jq '.history' "$json")
        jq -r ".lines[$history:][].text" "$json" > "$scratch/got.screen"
        jq -r ".lines[:$history][].text" "$json" > "$scratch/got.history"
        sed 's/ *$//' "$dir/$name.screen" > "$scratch/want.screen"
        sed 's/ *$//' "$dir/$name.history" > "$scratch/want.history"
        want_x=$(state cursor_x "$dir/$name.state")
        (( want_x > 79 )) && want_x=79
        want="$want_x $(state cursor_y "$dir/$name.state") $(state alternate_on "$dir/$name.state")"
        got=$(jq -r '"\(.cursor.x) \(.cursor.y) \(if .altScreen then 1 else 0 end)"' "$json")
        problems=""
        cmp -s "$scratch/want.screen" "$scratch/got.screen" || problems+=" screen"
        cmp -s "$scratch/want.history" "$scratch/got.history" || problems+=" history"
        [[ $want == "$got" ]] || problems+=" cursor/alt (tmux $want, replay $got)"
        if [[ -n $problems ]]; then
            echo "$name (chunk $chunk): differs:$problems"
            diff "$scratch/want.screen" "$scratch/got.screen" || true
            failed=1
        fi
    done
    echo "$name: checked"
done
exit "$failed"
