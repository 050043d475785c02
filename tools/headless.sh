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
    local i
    for i in $(seq 1 50); do
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "[setup] the JACK dummy server did not start; going on without audio" >&2
    return 0
}

# Test servers whose test process has gone (their parent is init) hold one of
# the JACK registry's few entries for good; stop them. With no server left at
# all, the registry only holds dead entries and is removed (jackd makes a new one).
tunelark_reap_test_servers() {
    local p stopped=
    for p in $(pgrep -f '^jackd -n tunelark-' 2>/dev/null); do
        [ "$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')" = 1 ] && kill "$p" 2>/dev/null && stopped=1
    done
    [ -n "$stopped" ] && sleep 0.5
    if ! pgrep -x jackd >/dev/null 2>&1; then
        rm -f /dev/shm/jack-shm-registry 2>/dev/null
    fi
    return 0
}

# A program killed before it could free its shared-memory pictures (X's
# MIT-SHM images) leaves them behind once its X server has gone too, and test
# runs kill programs: over many runs they fill the machine's memory. Removes
# this user's segments that nothing has attached and whose creator has exited.
tunelark_reap_shared_images() {
    command -v ipcs >/dev/null 2>&1 && command -v ipcrm >/dev/null 2>&1 || return 0
    local me id cpid
    me="$(id -un)"
    # shmid and nattch of this user's unattached segments, then each one's creator.
    ipcs -m 2>/dev/null | awk -v me="$me" '$3 == me && $6 == 0 { print $2 }' | sort >/tmp/.tunelark-shm-free.$$
    ipcs -m -p 2>/dev/null | awk -v me="$me" '$2 == me { print $1, $3 }' | sort >/tmp/.tunelark-shm-pids.$$
    join /tmp/.tunelark-shm-free.$$ /tmp/.tunelark-shm-pids.$$ 2>/dev/null | while read -r id cpid; do
        kill -0 "$cpid" 2>/dev/null || ipcrm -m "$id" 2>/dev/null
    done
    rm -f /tmp/.tunelark-shm-free.$$ /tmp/.tunelark-shm-pids.$$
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
