# Assertions shared by the switch scenario tests (sourced by their checks after
# run_kestrun). The BMC's disk is the host's own: above 80 % it rightly makes
# the resource finding primary, and the switch text then stands as the last
# BMC line instead.

RESOURCE_LINE_END='BMC system startup time: 2024-01-05 08:12:40'

host_disk_full() {
    local disk
    disk=$($Q json "$OUT" message.bmcinfo | sed -n 's/.*BMC hard disk ratio: %\([0-9.]*\).*/\1/p')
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
