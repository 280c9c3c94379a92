# Assertions for scenario checks (sourced inside the chassis).
#
#   run_kestrun ARGS...        runs $KESTRUN; sets RC, STDOUT, STDERR (files
#                              $OUT and $ERR hold the exact bytes)
#   expect_rc N                exit status
#   expect_stdout TEXT         whole standard output (the final newline aside)
#   expect_stdout_match ERE    standard output matches (grep -E, any line)
#   expect_stderr_match ERE    standard error matches
#   expect_json PATH VALUE     JSON value at PATH ("code", "message.reason",
#                              "." for the whole value); texts compare raw
#   expect_json_match PATH ERE
#   expect_json_type PATH T    object, string, number, boolean, array, null
#   expect_json_keys PATH "K1 K2 ..."   keys of an object, in order
#   expect_file PATH / expect_no_file PATH
#   expect_ini FILE SECTION KEY VALUE   option of the INI file
#   expect_ini_match FILE SECTION KEY ERE
#   expect_ini_sections FILE "S1 S2"    sections, in order
#   expect_ini_keys FILE SECTION "K1 K2" options of a section, in order
#   expect_log LOG ERE [S] / expect_no_log LOG ERE   a peer's log in $SIM_LOG (expect_log
#                              waits up to five seconds, or S, for the line)
#   expect_state_result FILE SECTION    the state file's result section holds
#                              the report's code and message
#   expect_no_process ERE      one second on, no process of the chassis has a
#                              command line that matches (the bridge's server aside)
#   expect_nothing_left        one second on, nothing the tool started runs: no
#                              process with the environment the tool gives its
#                              commands (PATH alone, none of the chassis's SIM_ names),
#                              the bridge's server aside
#   fail MESSAGE               records a failure
#   pause SECONDS              sleeps without starting a process (for polling loops)
# Every case also has a bystander (lib/bystander): finish fails the case when it was
# signalled, stopped or ended.
# Failures are counted and reported; the case fails at its end.

FAILURES=0
OUT=/run/sim/case.out
ERR=/run/sim/case.err
RC=""
STDOUT=""
STDERR=""

# The Python tools (lib/q, lib/report-check) answer from one process per case
# (lib/tool-server), started here before the check does anything: a Python start per
# question cost more than the rest of a case's checks. Only this shell asks it, one
# question at a time; in a subshell (a pipeline, a background job, a command
# substitution) the tool runs as a program of its own.
coproc TOOL_SERVER { exec /usr/bin/python3 "$SIM_DIR/lib/tool-server"; }
TOOL_SHELL=$BASHPID

# A bystander (lib/bystander) in the check's session and process group: whatever a case
# does, the tool must never signal a process that is not its own. finish checks it.
[ -p /run/sim/pause ] || mkfifo /run/sim/pause
BYSTANDER_LOG=$SIM_LOG/bystander.log
/bin/bash "$SIM_DIR/lib/bystander" "$BYSTANDER_LOG" </dev/null >/dev/null 2>&1 &
BYSTANDER=$!

# ask TOOL ARGS...: runs lib/TOOL with ARGS and returns its exit status; ASK_OUT and
# ASK_ERR hold its standard output and standard error as it printed them.
ask() {
    local status="" in=${TOOL_SERVER[1]:-} from=${TOOL_SERVER[0]:-}
    if [ "$BASHPID" = "$TOOL_SHELL" ] && [ -n "$in" ] && [ -n "$from" ]; then
        # A server that has ended must not end this shell by SIGPIPE.
        trap '' PIPE
        if printf '%s\0' "$(($# + 1))" "$PWD" "$@" 2>/dev/null 1>&"$in" &&
            IFS= read -r -d '' status <&"$from" &&
            IFS= read -r -d '' ASK_OUT <&"$from" &&
            IFS= read -r -d '' ASK_ERR <&"$from"; then
            trap - PIPE
            return "$status"
        fi
        trap - PIPE
        TOOL_SHELL=""  # the server has gone: programs from now on
    fi
    local tmp=/run/sim/ask.$BASHPID
    /usr/bin/python3 "$SIM_DIR/lib/$1" "${@:2}" >"$tmp.out" 2>"$tmp.err"
    status=$?
    IFS= read -r -d '' ASK_OUT <"$tmp.out"
    IFS= read -r -d '' ASK_ERR <"$tmp.err"
    return "$status"
}

# asked TOOL ARGS...: ask, with both outputs in ASK_TEXT as "$(TOOL ARGS 2>&1)" gives
# them (final newlines dropped).
asked() {
    local status
    ask "$@"
    status=$?
    ASK_TEXT=$ASK_OUT$ASK_ERR
    ASK_TEXT=${ASK_TEXT%"${ASK_TEXT##*[!$'\n']}"}
    return "$status"
}

# tool_out VAR TOOL ARGS...: VAR=$(tool TOOL ARGS) in this shell (the tool's standard
# error goes to standard error); returns the tool's exit status.
tool_out() {
    local -n tool_out_var=$1
    local status
    ask "${@:2}"
    status=$?
    printf '%s' "$ASK_ERR" >&2
    tool_out_var=${ASK_OUT%"${ASK_OUT##*[!$'\n']}"}
    return "$status"
}

# tool TOOL ARGS...: lib/TOOL as a program (standard output, standard error, exit
# status), answered by the server when this shell asks.
tool() {
    if [ "$BASHPID" = "$TOOL_SHELL" ]; then
        local status
        ask "$@"
        status=$?
        printf '%s' "$ASK_OUT"
        printf '%s' "$ASK_ERR" >&2
        return "$status"
    fi
    /usr/bin/python3 "$SIM_DIR/lib/$1" "${@:2}"
}
Q="tool q"

fail() {
    FAILURES=$((FAILURES + 1))
    printf 'FAIL: %s\n' "$*" >&2
}

# A read that times out on a FIFO nobody writes to: a loop that polls every few
# milliseconds would otherwise start a sleep process each time, and load the machine
# whose timing the case measures.
pause() {
    read -r -t "$1" _ <>/run/sim/pause || :
}

run_kestrun() {
    printf '+ kestrun %s\n' "$*" >&2
    "$KESTRUN" "$@" >"$OUT" 2>"$ERR"
    RC=$?
    STDOUT=$(<"$OUT")
    STDERR=$(<"$ERR")
}

expect_rc() {
    [ "$RC" = "$1" ] || fail "exit status $RC, expected $1 (stderr: ${STDERR:0:300})"
}

expect_stdout() {
    [ "$STDOUT" = "$1" ] || fail "stdout is [$STDOUT], expected [$1]"
}

expect_stdout_match() {
    grep -Eq -- "$1" "$OUT" || fail "stdout does not match /$1/: [$STDOUT]"
}

expect_stderr_match() {
    grep -Eq -- "$1" "$ERR" || fail "stderr does not match /$1/: [$STDERR]"
}

expect_json() {
    local got
    asked q json "$OUT" "$1" || { fail "stdout JSON at $1: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    [ "$got" = "$2" ] || fail "JSON $1 is [$got], expected [$2]"
}

expect_json_match() {
    local got
    asked q json "$OUT" "$1" || { fail "stdout JSON at $1: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    { [ -n "$got" ] && grep -Eq -- "$2" <<<"$got"; } || fail "JSON $1 is [$got], does not match /$2/"
}

expect_json_type() {
    local got
    asked q json-type "$OUT" "$1" || { fail "stdout JSON at $1: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    [ "$got" = "$2" ] || fail "JSON $1 is a $got, expected a $2 (stdout: [$STDOUT])"
}

expect_json_keys() {
    local got
    asked q json-keys "$OUT" "$1" || { fail "stdout JSON at $1: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    [ "$got" = "$2" ] || fail "JSON $1 has keys [$got], expected [$2]"
}

expect_file() {
    [ -f "$1" ] || fail "no file $1"
}

expect_no_file() {
    [ ! -e "$1" ] || fail "$1 exists, expected none"
}

expect_ini() {
    local got
    asked q ini "$1" "$2" "$3" || { fail "$1 [$2] $3: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    [ "$got" = "$4" ] || fail "$1 [$2] $3 is [$got], expected [$4]"
}

expect_ini_match() {
    local got
    asked q ini "$1" "$2" "$3" || { fail "$1 [$2] $3: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    { [ -n "$got" ] && grep -Eq -- "$4" <<<"$got"; } || fail "$1 [$2] $3 is [$got], does not match /$4/"
}

expect_ini_sections() {
    local got
    asked q ini-sections "$1" || { fail "$1: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    [ "$got" = "$2" ] || fail "$1 has sections [$got], expected [$2]"
}

expect_ini_keys() {
    local got
    asked q ini-keys "$1" "$2" || { fail "$1 [$2]: $ASK_TEXT"; return; }
    got=$ASK_TEXT
    [ "$got" = "$3" ] || fail "$1 [$2] has options [$got], expected [$3]"
}

expect_log() {
    # Peers write their logs as they go: wait up to five seconds (or $3) for the line, by
    # the clock (on a loaded machine a count of tries would wait many times longer).
    local until=$((${EPOCHREALTIME/./} + ${3:-5} * 1000000))
    until grep -Eq -- "$2" "$SIM_LOG/$1" 2>/dev/null; do
        [ "${EPOCHREALTIME/./}" -lt "$until" ] || { fail "log $1 has no line matching /$2/"; return; }
        pause 0.05
    done
}

expect_no_log() {
    ! grep -Eq -- "$2" "$SIM_LOG/$1" 2>/dev/null || fail "log $1 has a line matching /$2/"
}

# Programs a case expects to read /proc/stat (names as in stat.log). Any other reader
# takes snapshots the tool's CPU figure was meant to get: a case that reads it on
# purpose adds the extra readers. The tool's own process name is kestrun unless the
# build says otherwise (KESTRUN_PROCESS_NAME: an emulated binary runs as its emulator).
STAT_READERS="${KESTRUN_PROCESS_NAME:-kestrun}"

check_stat_readers() {
    [ -f "$SIM_LOG/stat.log" ] || return 0
    local line reader name
    while IFS= read -r line; do
        case "$line" in "snapshot "*) ;; *) continue ;; esac
        for reader in ${line#snapshot * to }; do
            name=${reader#*(}
            name=${name%)}
            [ "$reader" = "?" ] && continue
            case " $STAT_READERS " in *" $name "*) ;; *) fail "/proc/stat read by $reader, not the tool: $line" ;; esac
        done
    done <"$SIM_LOG/stat.log"
}

# The bystander lives, runs, and got no signal.
check_bystander() {
    local stat=""
    IFS= read -r stat 2>/dev/null </proc/$BYSTANDER/stat || :
    stat=${stat##*) }
    case "${stat%% *}" in
        "" | Z | X) fail "the bystander (pid $BYSTANDER) has ended" ;;
        T | t) fail "the bystander (pid $BYSTANDER) was stopped" ;;
    esac
    if [ -s "$BYSTANDER_LOG" ]; then
        fail "the bystander got signals: $(tr '\n' ' ' <"$BYSTANDER_LOG")"
    fi
}

finish() {
    check_stat_readers
    check_bystander
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES failed expectation(s); last stdout: [$STDOUT]" >&2
        exit 1
    fi
    exit 0
}

expect_state_result() {
    local code message
    tool_out code q json "$OUT" code
    tool_out message q json-ascii "$OUT" message
    expect_ini "$1" "$2" code "$code"
    expect_ini "$1" "$2" message "$message"
}

# The bridge's server (sim/bin/adb_vc), started by the first bridge call: a service that
# outlives the tool by design, and no leftover. Its pid in REPLY, or "".
bridge_server() {
    REPLY=""
    [ -f /run/sim/adb_vc.server ] && IFS= read -r REPLY </run/sim/adb_vc.server
    :
}

expect_no_process() {
    local p cmd left="" args
    sleep 1
    bridge_server
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = "$$" ] && continue
        [ "${p#/proc/}" = "$REPLY" ] && continue
        # The arguments joined by blanks, each followed by one (as tr '\0' ' ' gives them).
        mapfile -d '' -t args 2>/dev/null <"$p/cmdline" || continue
        printf -v cmd '%s ' "${args[@]}"
        [ ${#args[@]} -gt 0 ] || cmd=""
        [[ -n $cmd && $cmd =~ $1 ]] && left="$left [${p#/proc/}: $cmd]"
    done
    [ -z "$left" ] || fail "still running a second after the tool ended:$left"
}

expect_nothing_left() {
    local p env left=""
    sleep 1
    bridge_server
    for p in /proc/[0-9]*; do
        case ${p#/proc/} in 1 | "$$" | "$BASHPID" | "$REPLY") continue ;; esac
        # Gone meanwhile, or a zombie (no environment left): not running.
        env=$(tr '\0' '\n' <"$p/environ" 2>/dev/null) || continue
        [ -n "$env" ] || continue
        [[ $'\n'$env == *$'\nSIM_DIR='* ]] && continue
        left="$left [${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)]"
    done
    [ -z "$left" ] || fail "still running a second after the tool ended:$left"
}
