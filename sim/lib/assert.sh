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
#                              command line that matches
#   expect_nothing_left        one second on, nothing the tool started runs: no
#                              process with the environment the tool gives its
#                              commands (PATH alone, none of the chassis's SIM_ names)
#   fail MESSAGE               records a failure
# Failures are counted and reported; the case fails at its end.

FAILURES=0
OUT=/run/sim/case.out
ERR=/run/sim/case.err
RC=""
STDOUT=""
STDERR=""
Q="/usr/bin/python3 $SIM_DIR/lib/q"

fail() {
    FAILURES=$((FAILURES + 1))
    printf 'FAIL: %s\n' "$*" >&2
}

run_kestrun() {
    printf '+ kestrun %s\n' "$*" >&2
    "$KESTRUN" "$@" >"$OUT" 2>"$ERR"
    RC=$?
    STDOUT=$(cat "$OUT")
    STDERR=$(cat "$ERR")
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
    got=$($Q json "$OUT" "$1" 2>&1) || { fail "stdout JSON at $1: $got"; return; }
    [ "$got" = "$2" ] || fail "JSON $1 is [$got], expected [$2]"
}

expect_json_match() {
    local got
    got=$($Q json "$OUT" "$1" 2>&1) || { fail "stdout JSON at $1: $got"; return; }
    printf '%s' "$got" | grep -Eq -- "$2" || fail "JSON $1 is [$got], does not match /$2/"
}

expect_json_type() {
    local got
    got=$($Q json-type "$OUT" "$1" 2>&1) || { fail "stdout JSON at $1: $got"; return; }
    [ "$got" = "$2" ] || fail "JSON $1 is a $got, expected a $2 (stdout: [$STDOUT])"
}

expect_json_keys() {
    local got
    got=$($Q json-keys "$OUT" "$1" 2>&1) || { fail "stdout JSON at $1: $got"; return; }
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
    got=$($Q ini "$1" "$2" "$3" 2>&1) || { fail "$1 [$2] $3: $got"; return; }
    [ "$got" = "$4" ] || fail "$1 [$2] $3 is [$got], expected [$4]"
}

expect_ini_match() {
    local got
    got=$($Q ini "$1" "$2" "$3" 2>&1) || { fail "$1 [$2] $3: $got"; return; }
    printf '%s' "$got" | grep -Eq -- "$4" || fail "$1 [$2] $3 is [$got], does not match /$4/"
}

expect_ini_sections() {
    local got
    got=$($Q ini-sections "$1" 2>&1) || { fail "$1: $got"; return; }
    [ "$got" = "$2" ] || fail "$1 has sections [$got], expected [$2]"
}

expect_ini_keys() {
    local got
    got=$($Q ini-keys "$1" "$2" 2>&1) || { fail "$1 [$2]: $got"; return; }
    [ "$got" = "$3" ] || fail "$1 [$2] has options [$got], expected [$3]"
}

expect_log() {
    # Peers write their logs as they go: wait up to five seconds (or $3) for the line.
    local tries=$((${3:-5} * 20))
    until grep -Eq -- "$2" "$SIM_LOG/$1" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { fail "log $1 has no line matching /$2/"; return; }
        sleep 0.05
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

finish() {
    check_stat_readers
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES failed expectation(s); last stdout: [$STDOUT]" >&2
        exit 1
    fi
    exit 0
}

expect_state_result() {
    local code message
    code=$($Q json "$OUT" code)
    message=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["message"]))' "$OUT")
    expect_ini "$1" "$2" code "$code"
    expect_ini "$1" "$2" message "$message"
}

expect_no_process() {
    local p cmd left=""
    sleep 1
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = "$$" ] && continue
        cmd=$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null) || continue
        [[ -n $cmd && $cmd =~ $1 ]] && left="$left [${p#/proc/}: $cmd]"
    done
    [ -z "$left" ] || fail "still running a second after the tool ended:$left"
}

expect_nothing_left() {
    local p env left=""
    sleep 1
    for p in /proc/[0-9]*; do
        case ${p#/proc/} in 1 | "$$" | "$BASHPID") continue ;; esac
        # Gone meanwhile, or a zombie (no environment left): not running.
        env=$(tr '\0' '\n' <"$p/environ" 2>/dev/null) || continue
        [ -n "$env" ] || continue
        [[ $'\n'$env == *$'\nSIM_DIR='* ]] && continue
        left="$left [${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)]"
    done
    [ -z "$left" ] || fail "still running a second after the tool ended:$left"
}
