#!/usr/bin/env bash
# Records what a real program writes to an 80x24 terminal, together with the
# screen tmux drew from those bytes, so the engine can be checked against a
# terminal that real programs are known to work with.
#
#   tools/record-session/record.sh [-o DIR] [-l] NAME...   (or "all")
#
# -l lists the scenarios. Each scenario NAME writes into DIR (default:
# tests/term/recordings):
#   NAME.bytes   every byte the program wrote, from the pane's very start
#   NAME.screen  tmux's screen as text, 24 rows: capture-pane -p, except
#                that line-drawing cells show the characters drawn (tmux's
#                plain capture gives their ASCII letters; screen-text.awk
#                turns the capture with attributes into this text)
#   NAME.ansi    the same with attributes as SGR and trailing blanks kept
#                (capture-pane -p -e -N)
#   NAME.state   cursor, alternate screen and mode flags as key=value lines
#   NAME.history the lines above the screen, oldest first, as NAME.screen
#   NAME.joined  history and screen with wrapped rows joined (capture-pane -J)
#   NAME.resizes only for sessions that resize the pane: a line
#                "OFFSET COLS ROWS" per resize, OFFSET being the bytes of
#                output written before it
#
# How a recording is made, so that re-recording gives the same kind of file:
# - a private tmux server (-L, -f /dev/null: no user config), status line
#   off, default-terminal xterm-256color, one window of exactly 80x24;
# - the pane starts with a shell that waits for a go file and prints nothing,
#   so tmux's screen is still blank and the cursor at 0,0 when pipe-pane is
#   attached; then the go file lets the program start;
# - the program runs under env -i with HOME an empty temporary directory,
#   LANG=C.UTF-8, TERM=xterm-256color, TZ=UTC, bash without rc files and
#   PS1='$ ', vim with -u DEFAULTS -i NONE -n; the files it works on are made
#   here (make_fixtures);
# - keys go in with send-keys; after every step the script waits until both
#   the byte file and tmux's screen stop changing;
# - tmux reports the cursor one past the last column while a wrap is
#   pending (cursor_x = 80); the file keeps what tmux said.
# - re-recording gives the same files byte for byte, except for htop, top
#   and mc, which show the live system and today's dates.
# Needs tmux, bash, vim, nano, less, man, htop, top, git, dialog, mc. Not run by
# CI: the recordings are committed files.

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out_dir=$(cd "$here/../.." && pwd)/tests/term/recordings
cols=80
rows=24
# Lines kept above the screen, by tmux and in the test's terminal alike.
history_limit=10000

scenarios=(
    bash-readline bash-long-line bash-title bash-tabs-clear bash-resize
    vim-edit vim-quit vim-truecolor vim-scroll vim-wide vim-resize
    less-search less-long-lines man-page htop-frame htop-scroll top-frame
    ls-color git-log-graph wide-chars wide-resize less-resize htop-tree
    nano-edit dialog-menu mc-panels
)

usage() {
    echo "usage: $0 [-o DIR] [-l] NAME... | all" >&2
    exit 2
}

while getopts "o:l" opt; do
    case $opt in
        o) out_dir=$(mkdir -p "$OPTARG" && cd "$OPTARG" && pwd) ;;
        l) printf '%s\n' "${scenarios[@]}"; exit 0 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -gt 0 ]] || usage
if [[ $1 == all ]]; then set -- "${scenarios[@]}"; fi

for tool in tmux bash; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done

scratch=$(mktemp -d /tmp/record-session.XXXXXX)
sock="record-session-$$"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

tm() { tmux -L "$sock" "$@"; }

bytes_file=""
resizes_file=""
# The interactive shell; PS1 is set on its own command line because a
# non-interactive bash drops it from the environment.
shell="PS1='\$ ' exec bash --norc --noprofile -i"

# Waits until the byte file and the screen have not changed for half a
# second (at most 15 s; a program that redraws forever is a failed take).
settle() {
    local last="" now stable=0 tries=0
    while (( stable < 5 )); do
        sleep 0.1
        now="$(stat -c %s "$bytes_file" 2>/dev/null || echo 0):$(tm capture-pane -p -t rec | md5sum)"
        if [[ $now == "$last" ]]; then stable=$((stable + 1)); else stable=0; fi
        last=$now
        tries=$((tries + 1))
        if (( tries > 150 )); then echo "$0: the screen never settled" >&2; exit 1; fi
    done
}

# Waits until TEXT shows on the screen (at most 15 s).
wait_text() {
    local tries=0
    until tm capture-pane -p -t rec | grep -qF -- "$1"; do
        sleep 0.1
        tries=$((tries + 1))
        if (( tries > 150 )); then
            echo "$0: '$1' never appeared; the screen was:" >&2
            tm capture-pane -p -t rec >&2
            exit 1
        fi
    done
}

# Named keys (Enter, Left, C-a, Escape ...), then wait.
keys() { tm send-keys -t rec "$@"; settle; }
# Literal text, then wait.
type_text() { tm send-keys -t rec -l -- "$1"; settle; }
# Resizes the pane once everything so far has been drawn, and notes after
# how many bytes of output it happened.
resize() {
    settle
    echo "$(stat -c %s "$bytes_file") $1 $2" >> "$resizes_file"
    tm resize-window -t rec -x "$1" -y "$2"
    settle
}
# A shell command line: typed, Enter, then wait.
run_line() { tm send-keys -t rec -l -- "$1"; tm send-keys -t rec Enter; settle; }

# Starts the pane for one recording; the program is given as a command line
# run by bash under a clean environment, in the fixture directory.
start_pane() {
    local name=$1 command=$2
    local home="$scratch/home-$name"
    rm -rf "$home"
    mkdir -p "$home"
    rm -f "$scratch/go"
    make_fixtures "$scratch/files-$name"
    bytes_file="$scratch/$name.bytes"
    resizes_file="$scratch/$name.resizes"
    : > "$bytes_file"
    rm -f "$resizes_file"
    local clean_env="env -i HOME=$home PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=xterm-256color TZ=UTC USER=rec LOGNAME=rec SHELL=/bin/bash PAGER=less MANPAGER=less GIT_CONFIG_NOSYSTEM=1"
    local quoted waiter
    quoted=$(printf %q "$command")
    waiter="while [ ! -e $scratch/go ]; do sleep 0.02; done; cd $scratch/files-$name && exec $clean_env bash --norc --noprofile -c $quoted"
    # Options first: a pane takes its history limit when it is made.
    tm -f /dev/null set -g status off \; set -g default-terminal xterm-256color \; \
        set -g remain-on-exit on \; set -g history-limit "$history_limit" \; \
        new-session -d -x "$cols" -y "$rows" -s rec "$waiter"
    local size
    size=$(tm display -p -t rec '#{pane_width}x#{pane_height}')
    [[ $size == "${cols}x${rows}" ]] || { echo "$0: pane is $size, not ${cols}x${rows}" >&2; exit 1; }
    # Only resize-window changes the size, never a client.
    tm set -w -t rec window-size manual
    tm pipe-pane -o -t rec "cat >> $bytes_file"
    touch "$scratch/go"
}

# Writes the expected screen and state, closes the pane and copies the files.
finish() {
    local name=$1
    settle
    tm capture-pane -p -t rec > "$scratch/$name.plain"
    tm capture-pane -p -e -N -t rec > "$scratch/$name.ansi"
    awk -f "$here/screen-text.awk" "$scratch/$name.ansi" > "$scratch/$name.screen"
    # -S - -E -1 shows the top row when there is no history at all.
    : > "$scratch/$name.history"
    if [[ $(tm display -p -t rec '#{history_size}') != 0 ]]; then
        tm capture-pane -p -e -S - -E -1 -t rec | awk -f "$here/screen-text.awk" > "$scratch/$name.history"
    fi
    tm capture-pane -p -e -J -S - -E - -t rec | awk -f "$here/screen-text.awk" > "$scratch/$name.joined"
    # Without line drawing both captures must give the same text.
    if ! grep -q $'\016' "$scratch/$name.ansi" && ! cmp -s "$scratch/$name.plain" "$scratch/$name.screen"; then
        echo "$0: $name: screen-text.awk disagrees with capture-pane -p" >&2
        diff "$scratch/$name.plain" "$scratch/$name.screen" >&2 || true
        exit 1
    fi
    tm display -p -t rec "cursor_x=#{cursor_x}
cursor_y=#{cursor_y}
alternate_on=#{alternate_on}
cursor_flag=#{cursor_flag}
keypad_cursor_flag=#{keypad_cursor_flag}
insert_flag=#{insert_flag}
wrap_flag=#{wrap_flag}
origin_flag=#{origin_flag}
mouse_standard_flag=#{mouse_standard_flag}
mouse_button_flag=#{mouse_button_flag}
mouse_any_flag=#{mouse_any_flag}
mouse_sgr_flag=#{mouse_sgr_flag}
pane_title=#{pane_title}
host=#{host}" > "$scratch/$name.state"
    # Nothing may have arrived since the capture.
    local size_before size_after pid
    size_before=$(stat -c %s "$bytes_file")
    pid=$(tm display -p -t rec '#{pane_pid}')
    tm pipe-pane -t rec
    tm kill-server
    # The program gets a hangup; let it go before the next take starts.
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    size_after=$(stat -c %s "$bytes_file")
    [[ $size_before == "$size_after" ]] || { echo "$0: $name: output arrived after the capture" >&2; exit 1; }
    if (( size_after > 100 * 1024 )); then echo "$0: $name: $size_after bytes, over 100 KB" >&2; exit 1; fi
    for ext in bytes screen ansi state history joined; do cp "$scratch/$name.$ext" "$out_dir/$name.$ext"; done
    rm -f "$out_dir/$name.resizes"
    if [[ -e $resizes_file ]]; then cp "$resizes_file" "$out_dir/$name.resizes"; fi
    echo "$name: $size_after bytes"
}

make_fixtures() {
    local d=$1
    rm -rf "$d"
    mkdir -p "$d"
    # A small text for vim.
    {
        echo "A terminal draws what programs write."
        echo "Each line here is short enough to fit."
        for i in $(seq 1 14); do echo "line $i: the quick brown fox jumps over the lazy dog"; done
        echo "	a line with a tab"
        echo "last line"
    } > "$d/notes.txt"
    # Several screens for less.
    for i in $(seq 1 150); do
        printf '%03d alpha beta gamma delta %s\n' "$i" "$( ((i % 17 == 0)) && echo needle || echo hay)"
    done > "$d/long.txt"
    # Wide and combining characters; one CJK character falls on the last
    # column, so it has to wrap.
    {
        echo "日本語のテキスト: wide characters, two columns each"
        echo "中文 한국어 mixed with ASCII"
        echo "e with a combining acute: e\u0301 and a\u0300 and n\u0303"
        printf '%079d%s\n' 0 "字and on"
        echo "box: ┌──┐ │ok│ └──┘"
        echo "faces: 😀 🎉 done"
    } > "$d/wide.txt"
    printf '%b\n' "$(cat "$d/wide.txt")" > "$d/wide.tmp" && mv "$d/wide.tmp" "$d/wide.txt"
    # Lines longer than the screen is wide.
    for i in $(seq 1 60); do
        printf '%02d ' "$i"
        for j in $(seq 1 $((i % 7 * 9 + 3))); do printf 'w%d.%d ' "$i" "$j"; done
        echo
    done > "$d/wide-lines.txt"
    # Files of every colour ls knows by default.
    mkdir -p "$d/tree/dir" "$d/tree/other dir"
    : > "$d/tree/plain.txt"
    printf '#!/bin/sh\n' > "$d/tree/run.sh"
    chmod +x "$d/tree/run.sh"
    ln -sf plain.txt "$d/tree/link"
    ln -sf missing "$d/tree/broken"
    mkfifo "$d/tree/pipe"
    : > "$d/tree/archive.tar.gz"
    : > "$d/tree/picture.png"
    mkdir -p "$d/tree/sticky"
    chmod 1777 "$d/tree/sticky"
    touch -h -d "2024-01-02 03:04:05" "$d/tree"/* "$d/tree"
    # A repository with branches and merges, fixed names and dates.
    local g="$d/repo"
    mkdir -p "$g"
    (
        cd "$g"
        export GIT_CONFIG_NOSYSTEM=1 HOME="$scratch/gitconf"
        export GIT_AUTHOR_NAME="Ada Example" GIT_AUTHOR_EMAIL="ada@example.org"
        export GIT_COMMITTER_NAME="Ada Example" GIT_COMMITTER_EMAIL="ada@example.org"
        mkdir -p "$HOME"
        git init -q -b main .
        local n=0
        commit() {
            n=$((n + 1))
            export GIT_AUTHOR_DATE="2024-03-0$((n % 9 + 1))T10:0$((n % 10)):00Z" GIT_COMMITTER_DATE="2024-03-0$((n % 9 + 1))T10:0$((n % 10)):00Z"
            # One file per commit, so that merges never conflict.
            echo "$1" > "change-$n.txt"
            git add "change-$n.txt"
            git commit -q -m "$1"
        }
        commit "Start the project"
        commit "Add a parser"
        git checkout -q -b feature
        commit "Feature: colours"
        commit "Feature: wide characters"
        git checkout -q main
        commit "Fix a crash on resize"
        export GIT_AUTHOR_DATE="2024-03-09T12:00:00Z" GIT_COMMITTER_DATE="2024-03-09T12:00:00Z"
        git merge -q --no-ff -m "Merge branch 'feature'" feature
        git checkout -q -b topic
        commit "Topic: scrollback"
        git checkout -q main
        commit "Document the keys"
        export GIT_AUTHOR_DATE="2024-03-09T13:00:00Z" GIT_COMMITTER_DATE="2024-03-09T13:00:00Z"
        git merge -q --no-ff -m "Merge branch 'topic'" topic
        git tag v1.0
    ) >/dev/null
}

# --- scenarios ------------------------------------------------------------

rec_bash-readline() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "echo hello world"
    # Edit in the middle of the line: move left, insert, jump home, insert.
    type_text "echo one two three"
    keys Left Left Left Left Left Left
    type_text "X"
    keys C-a
    type_text "# "
    keys Enter
    # History: recall, move by words, insert, run.
    keys Up Up
    keys C-a M-f
    type_text " big"
    keys Enter
    # Reverse search, then leave it with the line in place and edit it.
    keys C-r
    type_text "hel"
    keys C-e
    keys BSpace BSpace BSpace BSpace BSpace
    type_text "there"
    keys Enter
    # A line left half edited: the cursor is in the middle of it.
    type_text "printf '%s\\n' left right"
    keys M-b M-b
    finish "$1"
}

rec_bash-long-line() {
    start_pane "$1" "$shell"
    wait_text '$'
    # A command line longer than the screen is wide: readline wraps it and
    # moves across the wrap when the cursor goes back.
    type_text "echo 0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-the-end"
    keys C-a
    keys M-f M-f
    type_text " inserted"
    keys Enter
    # Output that scrolls the screen.
    run_line "seq 1 30"
    # A line that wraps on the bottom row, the cursor moved back over the wrap.
    type_text "echo 0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-again"
    keys M-b M-b M-b
    finish "$1"
}

rec_vim-edit() {
    start_pane "$1" "exec vim -u DEFAULTS -i NONE -N -n notes.txt"
    wait_text "notes.txt"
    keys ":set number" Enter
    keys G
    keys o
    type_text "a new line typed in insert mode"
    keys Enter
    type_text "and a second one"
    keys Escape
    keys g g
    keys 5 j
    keys w w
    keys c w
    type_text "QUICK"
    keys Escape
    keys 2 j
    keys V 3 j
    finish "$1"
}

rec_vim-quit() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "vim -u DEFAULTS -i NONE -N -n notes.txt"
    wait_text "notes.txt"
    keys d d
    keys j p
    keys : w q Enter
    wait_text '$ '
    run_line "head -3 notes.txt"
    finish "$1"
}

rec_vim-truecolor() {
    # 24-bit colours from a colour scheme, a highlighted cursor line and
    # spelling marks.
    start_pane "$1" "exec vim -u DEFAULTS -i NONE -N -n -c 'set termguicolors' -c 'colorscheme desert' -c 'set number cursorline spell' notes.txt"
    wait_text "All"
    keys 3 j
    keys ":vsplit" Enter
    finish "$1"
}

rec_vim-scroll() {
    start_pane "$1" "exec vim -u DEFAULTS -i NONE -N -n long.txt"
    wait_text "long.txt"
    keys ":set number" Enter
    # Scrolling by lines and half screens: vim uses scroll regions.
    keys C-e C-e C-e
    keys C-d
    keys C-y
    # Two windows: each scrolls inside its own part of the screen.
    keys ":split" Enter
    keys 4 0 G
    keys C-e C-e
    keys C-w w
    keys C-d
    keys 1 0 j
    finish "$1"
}

rec_less-search() {
    start_pane "$1" "exec less long.txt"
    wait_text "long.txt"
    keys Space
    keys Space
    keys /needle Enter
    keys n
    keys n
    finish "$1"
}

rec_man-page() {
    start_pane "$1" "exec man ls"
    wait_text "LS(1)"
    keys Space
    keys j j j
    finish "$1"
}

rec_htop-frame() {
    # A refresh every 10 s leaves room for one quiet frame.
    start_pane "$1" "exec htop -d 100"
    wait_text "Load average"
    finish "$1"
}

rec_top-frame() {
    start_pane "$1" "exec top -d 60"
    wait_text "load average"
    finish "$1"
}

rec_ls-color() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "ls --color=always -F tree"
    run_line "ls --color=always -l tree"
    finish "$1"
}

rec_git-log-graph() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "git -C repo --no-pager log --graph --color --oneline --decorate --all"
    run_line "git -C repo --no-pager log --graph --color -n 2 --format=medium"
    finish "$1"
}

rec_wide-chars() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "cat wide.txt"
    # Readline editing over wide characters.
    type_text "echo 日本語 and 中文"
    keys M-b M-b M-b
    type_text "語"
    finish "$1"
}

rec_vim-wide() {
    start_pane "$1" "exec vim -u DEFAULTS -i NONE -N -n wide.txt"
    wait_text "wide.txt"
    # Move over wide characters and insert one among them.
    keys l l l
    keys i
    type_text "漢x"
    keys Escape
    keys j w
    keys j j
    finish "$1"
}

rec_dialog-menu() {
    start_pane "$1" "exec dialog --backtitle 'Recording' --title 'Pick one' --menu 'Choose a program to record:' 15 50 6 vim 'the editor' less 'the pager' htop 'processes' man 'manual pages' git 'version control' top 'more processes' tmux 'terminal multiplexer'"
    wait_text "Pick one"
    keys Down Down
    keys Down Down Down Down
    finish "$1"
}

rec_bash-title() {
    # A prompt that names the directory in the window title, as many
    # distributions' default prompts do.
    start_pane "$1" "PS1='\[\e]0;shell: \W\a\]\$ ' exec bash --norc --noprofile -i"
    wait_text '$'
    run_line "cd tree"
    run_line "cd dir"
    finish "$1"
}

rec_mc-panels() {
    # No subshell, so the panels are all mc draws.
    start_pane "$1" "exec mc -u"
    wait_text "1Help"
    keys Down Down Down
    keys Tab
    keys Down
    # The pull-down menu of the left panel.
    keys F9
    keys Enter
    keys Down Down
    finish "$1"
}

rec_bash-tabs-clear() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "seq 1 30"
    # clear also drops the history (E3).
    run_line "clear"
    run_line "echo after clear; seq 1 3"
    # tabs sets the stops with TBC and HTS; the table shows where they are.
    run_line "tabs -4"
    run_line "printf 'a\\tb\\tc\\td\\n1234567\\t8\\n'"
    run_line "tabs 3,10,+5"
    run_line "printf 'x\\ty\\tz\\tw\\n'"
    finish "$1"
}

rec_less-long-lines() {
    start_pane "$1" "exec less wide-lines.txt"
    wait_text "wide-lines.txt"
    keys Space
    # Back up a few lines: less scrolls the screen down for each.
    keys k k k
    # Chop long lines, then move right.
    keys - S Enter
    keys Right
    keys g
    finish "$1"
}

rec_htop-scroll() {
    start_pane "$1" "exec htop -d 100"
    wait_text "Load average"
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    keys Up Up Up
    finish "$1"
}

rec_wide-resize() {
    start_pane "$1" "$shell"
    wait_text '$'
    run_line "cat wide.txt wide.txt"
    run_line "printf '%s' {1..30}語; echo"
    # Narrow enough that wide characters meet the edge when re-wrapped.
    resize 31 24
    resize 80 24
    finish "$1"
}

rec_less-resize() {
    start_pane "$1" "exec less wide-lines.txt"
    wait_text "wide-lines.txt"
    keys Space
    resize 60 20
    keys j j
    resize 100 30
    finish "$1"
}

rec_htop-tree() {
    start_pane "$1" "exec htop -d 100 -t"
    wait_text "Load average"
    keys Down Down Down Down Down
    finish "$1"
}

rec_nano-edit() {
    start_pane "$1" "exec nano -I notes.txt"
    wait_text "notes.txt"
    keys C-End
    type_text "typed at the end of the file"
    keys Enter
    keys C-Home
    keys Down Down Down
    keys C-k
    # Search, which shows nano's prompt line.
    keys C-w
    type_text "line 9"
    keys Enter
    keys M-u
    keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down
    finish "$1"
}

rec_bash-resize() {
    start_pane "$1" "$shell"
    wait_text '$'
    # Lines in the history, long lines that wrap, then narrower and wider
    # panes: tmux re-wraps screen and history, and readline redraws its line.
    run_line "seq 1 25"
    run_line "printf '%s\\n' {1..40}-word | paste -sd' '"
    run_line "seq 1 5"
    type_text "echo a command line still being typed when the pane changes size, long enough to wrap"
    resize 50 20
    resize 100 30
    finish "$1"
}

rec_vim-resize() {
    start_pane "$1" "exec vim -u DEFAULTS -i NONE -N -n notes.txt"
    wait_text "notes.txt"
    keys ":set number" Enter
    keys 5 j
    resize 60 16
    keys G
    resize 90 28
    finish "$1"
}

# --------------------------------------------------------------------------

mkdir -p "$out_dir"
for name in "$@"; do
    if ! declare -F "rec_$name" >/dev/null; then
        echo "$0: no scenario '$name' (try -l)" >&2
        exit 2
    fi
    "rec_$name" "$name"
done
