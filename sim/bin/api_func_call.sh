#!/bin/bash
# The platform's function script. Each call is recorded in
# $SIM_LOG/api_func_call.N (one argument per line) with the image directory's
# file list at that moment in $SIM_LOG/api_func_call.N.images; the answer is
# platform/api_func_call (lib/answer.sh).
# The tool runs commands with PATH alone, so the chassis paths are fixed.
S=${SIM_SCENARIO:-/run/sim/scenario}
lib=${0%/*}/../lib  # beside this file, or beside the file a link from elsewhere names
# In the chassis: the sandbox's link to it (no process to resolve the link that names this file).
[ -f "$lib/answer.sh" ] || lib=/run/sim/lib
[ -f "$lib/answer.sh" ] || lib=$(dirname "$(readlink -f "$0")")/../lib
. "$lib/answer.sh"
SIM_LOG=${SIM_LOG:-/run/sim/log}
n=1
while [ -e "$SIM_LOG/api_func_call.$n" ]; do n=$((n + 1)); done
printf '%s\n' "$@" >"$SIM_LOG/api_func_call.$n"
dir=/share/data/docker/bmc/uploadPath/hardBrush/android
if [ -d "$dir" ]; then
    (cd "$dir" && find . -mindepth 1 | sort) >"$SIM_LOG/api_func_call.$n.images"
fi
answer "$S/platform/api_func_call"
