# Sourced by the chassis's fake programs: answers as a scenario answer file says.
#
#   answer FILE   FILE's text on standard output, FILE.err on standard error, and the
#                 first line of FILE.rc as exit status (0 without it); a missing FILE
#                 prints nothing. A first line "@hang" never answers: the process
#                 sleeps until it is killed.
#
# Tools by full path: a card's own fakes (cat among them) stand first on its PATH.
answer() {
    local f=$1
    if [ -f "$f" ] && [ "$(/usr/bin/head -n 1 "$f")" = "@hang" ]; then
        exec /bin/sleep infinity
    fi
    [ -f "$f" ] && /bin/cat "$f"
    [ -f "$f.err" ] && /bin/cat "$f.err" >&2
    [ -f "$f.rc" ] && exit "$(/usr/bin/head -n 1 "$f.rc")"
    exit 0
}
