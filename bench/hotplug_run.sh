#!/usr/bin/env bash
# Timed run of a serial device plugged in after the start: a headless station starts with
# no Instrument; after DELAY seconds the port link that ports.conf maps appears, pointing
# at a simulated Instrument; the run prints the time from the link's appearance to the
# event line of Acquisition. Repeated REPEATS times.
#
#   bench/hotplug_run.sh [REPEATS] [DELAY]     (default 3 and 10)
# Uses build/termivox and build/instrument-sim (TERMIVOX=..., SIM=... to choose others).
set -euo pipefail
repeats=${1:-3}
delay=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
termivox=${TERMIVOX:-$root/build/termivox}
sim=${SIM:-$root/build/instrument-sim}

now_ms() { date +%s%3N; }

# Waits until FILE holds TEXT (at most 60 s); prints the time it was seen, in ms.
wait_for() {
    local file=$1 text=$2 end=$(( $(date +%s) + 60 ))
    while ! grep -qF -- "$text" "$file" 2>/dev/null; do
        (( $(date +%s) < end )) || { echo "timed out waiting for '$text' in $file" >&2; return 1; }
        sleep 0.01
    done
    now_ms
}

for run in $(seq 1 "$repeats"); do
    work=$(mktemp -d /tmp/termivox-hotplug.XXXXXX)
    data=$work/home/.local/share/Termivox
    mkdir -p "$data" "$work/sim" "$work/links"
    "$sim" --data-folder "$work/sim" --instrument type=17,channels=4,serial=HOTPLUG-$run,period=0.2 \
        >"$work/sim.out" 2>&1 &
    sim_pid=$!
    for _ in $(seq 100); do [[ -s $work/sim/ports.conf ]] && break; sleep 0.05; done
    pty=$(sed -n 's/^COM1=//p' "$work/sim/ports.conf")
    echo "COM2=$work/links/adapter" >"$data/ports.conf"
    printf '[station]\nrescan_interval=60\n' >"$data/station.conf"
    HOME=$work/home XDG_DATA_HOME=$work/home/.local/share \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        "$termivox" --headless >"$work/station.out" 2>"$work/station.err" &
    station_pid=$!
    started=$(now_ms)
    sleep "$delay"
    ln -s "$pty" "$work/links/adapter"
    appeared=$(now_ms)
    acquiring=$(wait_for "$work/station.out" "Acquisition started, for Instrument 1")
    echo "run $run: link appeared $(( appeared - started )) ms after the start;" \
        "Acquisition $(( acquiring - appeared )) ms after it appeared"
    kill -TERM "$station_pid"; wait "$station_pid" || true
    kill -TERM "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
done
