# Sourced by the set-up scripts: each step prints one line, what it does and
# how long it took. What the step's commands print goes to a log file under
# build/logs/; when a step fails, the end of that log is shown and the
# script stops.
#   fresh_log LOG                               empties build/logs/LOG.log
#   step LOG "what is done" command [args...]
steps_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
steps_logs=${BOLVANDER_LOGS:-$steps_root/build/logs}
mkdir -p "$steps_logs"

step() {
    local log=$steps_logs/$1.log what=$2
    shift 2
    local start=$SECONDS status=0
    printf '%s ... ' "$what"
    "$@" >>"$log" 2>&1 || status=$?
    if ((status == 0)); then
        printf 'done (%d s)\n' $((SECONDS - start))
        return 0
    fi
    printf 'FAILED (%d s); the end of %s:\n' $((SECONDS - start)) "$log"
    tail -n 60 "$log"
    return $status
}

fresh_log() {
    : >"$steps_logs/$1.log"
}
