# Sourced by the run and test commands: gives a display and an audio device to
# a machine that has neither. Functions only; nothing runs when sourced.

# Starts an Xvfb with this screen (default 1600x1000x24) on a display number
# no other server holds; sets DISPLAY and TUNELARK_XVFB_PID. Numbers with a
# lock file or a socket are passed over; Xvfb then takes the number's socket
# itself, exits at once when another server got there first, and writes the
# number to -displayfd once it accepts clients, so a number taken meanwhile is
# passed over too. Never :0 (which JUCE falls back to without DISPLAY) nor the
# low numbers people use.
tunelark_start_xvfb() {
    local screen="${1:-1600x1000x24}" said first i k n
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "[setup] Xvfb is not installed, so there is no display to run on: tools/setup installs it (Debian package xvfb)" >&2
        return 1
    fi
    said="$(mktemp)"
    first=$((RANDOM % 800))
    for ((i = 0; i < 800; i++)); do
        n=$((100 + (first + i) % 800))
        if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
            continue
        fi
        : >"$said"
        Xvfb ":$n" -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$said" >/dev/null 2>&1 &
        TUNELARK_XVFB_PID=$!
        for ((k = 0; k < 100; k++)); do
            if [ -s "$said" ] || ! kill -0 "$TUNELARK_XVFB_PID" 2>/dev/null; then
                break
            fi
            sleep 0.1
        done
        if [ "$(tr -d '[:space:]' <"$said")" = "$n" ]; then
            rm -f "$said"
            tunelark_record_started Xvfb "$TUNELARK_XVFB_PID"
            export DISPLAY=":$n"
            return 0
        fi
        kill "$TUNELARK_XVFB_PID" 2>/dev/null || true
        wait "$TUNELARK_XVFB_PID" 2>/dev/null || true
        TUNELARK_XVFB_PID=
    done
    rm -f "$said"
    echo "[setup] no free display number for Xvfb" >&2
    return 1
}

# Starts Xvfb on a free display when there is none; sets DISPLAY.
tunelark_ensure_display() {
    tunelark_reap_shared_images
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    tunelark_start_xvfb 1600x1000x24
}

# Starts a JACK server on its dummy driver when the machine has no sound card.
tunelark_ensure_audio() {
    if ls /dev/snd/pcmC* >/dev/null 2>&1; then
        return 0
    fi
    tunelark_reap_test_servers
    if jack_lsp >/dev/null 2>&1; then
        return 0
    fi
    jackd --no-realtime -d dummy -r 44100 -p 512 >/dev/null 2>&1 &
    TUNELARK_JACK_PID=$!
    tunelark_record_started jackd "$TUNELARK_JACK_PID"
    local i
    for i in $(seq 1 50); do
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "[setup] the JACK dummy server did not start; going on without audio" >&2
    return 0
}

# What this checkout's runs started (servers, displays) is recorded here, one
# "kind pid start-time" line each, so that tidying up touches nothing another
# user or another checkout runs. The tests write to the same file.
TUNELARK_STARTED_RECORD="${TUNELARK_STARTED_RECORD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/started-processes}"
export TUNELARK_STARTED_RECORD

# The kernel's start time of a process (clock ticks after boot), which tells
# a recorded process from a later one given the same number.
tunelark_start_time() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    # The command name in parentheses may hold spaces: count fields after it.
    stat="${stat##*) }"
    set -- $stat
    echo "${20}"
}

# Records a process this run started.
tunelark_record_started() {
    local t
    t="$(tunelark_start_time "$2")" || return 0
    mkdir -p "$(dirname "$TUNELARK_STARTED_RECORD")" 2>/dev/null
    (flock 9 && echo "$1 $2 $t" >&9) 9>>"$TUNELARK_STARTED_RECORD" 2>/dev/null
    return 0
}

# True while the recorded process still runs (the same one, not a reused number).
tunelark_recorded_alive() {
    [ "$(tunelark_start_time "$1")" = "$2" ]
}

# Test servers whose test process has gone (their parent is init) hold one of
# the JACK registry's few entries for good; stops those this checkout's runs
# recorded. With no server left at all, this user's registry only holds dead
# entries and is removed (jackd makes a new one).
tunelark_reap_test_servers() {
    local kind pid start stopped=
    if [ -f "$TUNELARK_STARTED_RECORD" ]; then
        while read -r kind pid start; do
            [ "$kind" = jackd ] || continue
            tunelark_recorded_alive "$pid" "$start" || continue
            [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = 1 ] && kill "$pid" 2>/dev/null && stopped=1
        done <"$TUNELARK_STARTED_RECORD"
    fi
    [ -n "$stopped" ] && sleep 0.5
    if ! pgrep -x jackd >/dev/null 2>&1 && [ -O /dev/shm/jack-shm-registry ]; then
        rm -f /dev/shm/jack-shm-registry 2>/dev/null
    fi
    tunelark_prune_started
    return 0
}

# A program killed before it could free its shared-memory pictures (X's
# MIT-SHM images) leaves them behind once its X server has gone too, and test
# runs kill programs: over many runs they fill the machine's memory. Removes
# the unattached segments whose creator has exited and that a display this
# checkout's runs recorded was the last to use (an X server detaches a
# client's segments when the client goes), or that a recorded process made.
tunelark_reap_shared_images() {
    command -v ipcs >/dev/null 2>&1 && command -v ipcrm >/dev/null 2>&1 || return 0
    [ -f "$TUNELARK_STARTED_RECORD" ] || return 0
    local me id cpid lpid
    me="$(id -un)"
    # Every pid the record names; a reused number only matters for a
    # segment that is unattached and whose creator has exited as well.
    awk '{ print $2 }' "$TUNELARK_STARTED_RECORD" | sort -u >/tmp/.tunelark-ours.$$
    ipcs -m 2>/dev/null | awk -v me="$me" '$3 == me && $6 == 0 { print $2 }' | sort >/tmp/.tunelark-shm-free.$$
    ipcs -m -p 2>/dev/null | awk -v me="$me" '$2 == me { print $1, $3, $4 }' | sort >/tmp/.tunelark-shm-pids.$$
    join /tmp/.tunelark-shm-free.$$ /tmp/.tunelark-shm-pids.$$ 2>/dev/null | while read -r id cpid lpid; do
        kill -0 "$cpid" 2>/dev/null && continue
        if grep -qx "$cpid" /tmp/.tunelark-ours.$$ || grep -qx "$lpid" /tmp/.tunelark-ours.$$; then
            ipcrm -m "$id" 2>/dev/null
        fi
    done
    rm -f /tmp/.tunelark-ours.$$ /tmp/.tunelark-shm-free.$$ /tmp/.tunelark-shm-pids.$$
    return 0
}

# Keeps the record to what may still need tidying: processes still running,
# and those a remaining shared-memory segment names.
tunelark_prune_started() {
    [ -f "$TUNELARK_STARTED_RECORD" ] || return 0
    local kind pid start named
    named=" $(ipcs -m -p 2>/dev/null | awk 'NR > 3 && NF >= 4 { printf "%s %s ", $3, $4 }')"
    # Writers take the same lock, so no line is lost between the read and the move.
    (
        flock 9 || exit 0
        while read -r kind pid start; do
            [ -n "$pid" ] || continue
            if tunelark_recorded_alive "$pid" "$start" || [ "${named#* $pid }" != "$named" ]; then
                echo "$kind $pid $start"
            fi
        done <"$TUNELARK_STARTED_RECORD" >"$TUNELARK_STARTED_RECORD.new" &&
            cat "$TUNELARK_STARTED_RECORD.new" >"$TUNELARK_STARTED_RECORD"
        rm -f "$TUNELARK_STARTED_RECORD.new"
    ) 9>>"$TUNELARK_STARTED_RECORD"
    return 0
}

tunelark_stop_helpers() {
    [ -n "${TUNELARK_JACK_PID:-}" ] && kill "$TUNELARK_JACK_PID" 2>/dev/null
    if [ -n "${TUNELARK_XVFB_PID:-}" ] && kill "$TUNELARK_XVFB_PID" 2>/dev/null; then
        local i
        for i in $(seq 1 20); do
            kill -0 "$TUNELARK_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    fi
    tunelark_reap_shared_images
    return 0
}
