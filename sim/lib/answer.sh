# Sourced by the chassis's fake programs: answers as a scenario answer file says.
#
#   answer FILE   FILE's text on standard output, FILE.err on standard error, and the
#                 first line of FILE.rc as exit status (0 without it); a missing FILE
#                 prints nothing. A first line "@hang" never answers: the process
#                 sleeps until it is killed.
#
# Tools by full path: a card's own fakes (cat among them) stand first on its PATH.
# First lines are read with builtins: the chassis's programs run thousands of times in a
# suite.
answer() {
    local f=$1 line=""
    if [ -f "$f" ]; then
        IFS= read -r line <"$f" || :
        [ "$line" = "@hang" ] && exec /bin/sleep infinity
        /bin/cat "$f"
    fi
    [ -f "$f.err" ] && /bin/cat "$f.err" >&2
    if [ -f "$f.rc" ]; then
        line=""
        IFS= read -r line <"$f.rc" || :
        exit "$line"
    fi
    exit 0
}
