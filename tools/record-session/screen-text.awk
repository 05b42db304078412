# tmux's capture with attributes to plain text: SGR dropped, cells between
# SO and SI (tmux's line-drawing cells) turned into the characters drawn.
BEGIN {
    n = split("` a b c d e f g h i j k l m n o p q r s t u v w x y z { | } ~", from, " ")
    split("◆ ▒ ␉ ␌ ␍ ␊ ° ± ␤ ␋ ┘ ┐ ┌ └ ┼ ⎺ ⎻ ─ ⎼ ⎽ ├ ┤ ┴ ┬ │ ≤ ≥ π ≠ £ ·", to, " ")
    for (i = 1; i <= n; i++) acs[from[i]] = to[i]
    shifted = 0
}
{
    line = $0
    out = ""
    while (length(line) > 0) {
        c = substr(line, 1, 1)
        if (c == "\033") {
            if (match(line, /^\033\[[0-9;:]*[A-Za-z]/) || match(line, /^\033[()][0-9A-Za-z]/)) {
                line = substr(line, RLENGTH + 1)
                continue
            }
        }
        line = substr(line, 2)
        if (c == "\016") { shifted = 1; continue }
        if (c == "\017") { shifted = 0; continue }
        if (shifted && (c in acs)) c = acs[c]
        out = out c
    }
    sub(/ +$/, "", out)
    print out
}
