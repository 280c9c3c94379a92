# Assertions for the sweep's scenario cases (sourced after lib/assert.sh).
#
#   expect_schema FILE DEF          every line of FILE is valid under doc/report.schema.json:
#                                   DEF "report" or "sweep_line"
#   sweep_locations                 the locations of $OUT's lines, in order
#   expect_sweep_code LOC CODE      the line of LOC in $OUT has that code
#   expect_same_as_single SWEEP LOC [MODE]  the line of LOC in the file SWEEP equals what
#                                   a single inspection of LOC (with --mode MODE) prints
#                                   now (times, ping figures and the host's disk use
#                                   aside); leaves that report in $OUT
RC_TOOL="tool report-check"

expect_schema() {
    asked report-check schema "$1" "$2" || fail "$1: $ASK_TEXT"
}

sweep_locations() {
    $RC_TOOL locations "$OUT" 2>&1
}

expect_sweep_code() {
    local line
    asked report-check line "$OUT" "$1" || { fail "$ASK_TEXT"; return; }
    line=$ASK_TEXT
    [[ $line == "{\"code\": \"$2\""* ]] || fail "location $1: expected code $2 in $line"
}

expect_same_as_single() {
    if [ "$2" = bmc ]; then
        run_kestrun inspect
    else
        run_kestrun inspect --bmc 0 --l "$2" ${3:+--mode "$3"}
    fi
    expect_rc 0
    expect_schema "$OUT" report
    asked report-check same "$1" "$2" "$OUT" || fail "$ASK_TEXT"
}
