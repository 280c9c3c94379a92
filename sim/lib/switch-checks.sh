# Assertions shared by the switch scenario tests (sourced by their checks after
# run_kestrun). The BMC's disk is the host's own: above 80 % it rightly makes
# the resource finding primary, and the switch text then stands as the last
# BMC line instead.

RESOURCE_LINE_END='BMC system startup time: 2024-01-05 08:12:40'

host_disk_full() {
    local info disk=""
    tool_out info q json "$OUT" message.bmcinfo
    [[ $info =~ .*BMC\ hard\ disk\ ratio:\ %([0-9.]*) ]] && disk=${BASH_REMATCH[1]}
    awk -v d="$disk" 'BEGIN { exit !(d > 80) }'
}

# expect_switch_finding TEXT: the switch text is the primary finding: code
# 105006, the text as reason, "Manual repair" as handle, no switch BMC line.
expect_switch_finding() {
    expect_rc 0
    if host_disk_full; then
        echo "note: the host's disk is above 80 %: the switch text is a BMC line" >&2
        expect_json code 105004
        expect_json_match message.bmcinfo ",$(printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$"
        return
    fi
    expect_json code 105006
    expect_json message.errorlevel Farm
    expect_json message.reason "$1"
    expect_json message.handle "Manual repair"
    expect_json_match message.bmcinfo "$RESOURCE_LINE_END\$"
}

# expect_no_switch_text: the report says nothing about the switch.
expect_no_switch_text() {
    expect_rc 0
    if host_disk_full; then
        expect_json code 105004
    else
        expect_json code 100000
        expect_json message.reason ""
    fi
    expect_json_match message.bmcinfo "$RESOURCE_LINE_END\$"
    grep -q 'Switch' "$OUT" && fail "the report mentions the switch: $STDOUT"
    true
}

# After a run with --debug: the diagnostic lines go to $DIAG, and $OUT keeps
# the report, which is the last line.
DIAG=/run/sim/case.diag
split_report() {
    head -n -1 "$OUT" >"$DIAG"
    tail -n 1 "$OUT" >"$OUT.last" && mv "$OUT.last" "$OUT"
    STDOUT=$(cat "$OUT")
}

# expect_diag ERE: a diagnostic line matches.
expect_diag() {
    grep -Eq -- "$1" "$DIAG" || fail "no diagnostic matches /$1/: [$(cat "$DIAG")]"
}

# run_kestrun_measured ARGS...: run_kestrun that also sets ELAPSED_MS (start to
# exit) and PEAK_KB, the tool's own peak resident memory (VmHWM of its
# /proc/PID/status, read every 20 ms while it runs; the commands it starts are
# not counted).
run_kestrun_measured() {
    printf '+ kestrun %s\n' "$*" >&2
    local start pid key kb seen pause
    start=$(date +%s%N)
    "$KESTRUN" "$@" >"$OUT" 2>"$ERR" &
    pid=$!
    # The 20 ms pauses wait on a pipe that never delivers: a sleep process each would
    # cost more than the tool's own run.
    exec {pause}<> <(:)
    PEAK_KB=0
    while :; do
        seen=""
        # A process that has ended has no VmHWM line any more.
        while read -r key kb _; do
            [ "$key" = VmHWM: ] && seen=$kb && break
        done 2>/dev/null <"/proc/$pid/status" || break
        [ -n "$seen" ] || break
        PEAK_KB=$seen
        read -rt 0.02 -u "$pause" _ || :
    done
    exec {pause}<&-
    wait "$pid"
    RC=$?
    ELAPSED_MS=$((($(date +%s%N) - start) / 1000000))
    STDOUT=$(<"$OUT")
    STDERR=$(<"$ERR")
}

# expect_state_as_report FILE: the task state file's result section (its last)
# holds the printed report's code and message.
expect_state_as_report() {
    local section code message
    tool_out section q ini-sections "$1"
    section=${section##*[[:blank:]]}
    host_disk_full || [ "$section" = chk_switch ] || fail "$1: result section [$section], expected chk_switch"
    tool_out code q json "$OUT" code
    tool_out message q json "$OUT" message
    expect_ini "$1" "$section" code "$code"
    expect_ini "$1" "$section" message "$message"
}
