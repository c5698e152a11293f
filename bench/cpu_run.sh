#!/usr/bin/env bash
# A timed run of the real program's CPU use in Acquisition: instrument-sim simulates four
# Instruments of 16 channels, termivox finds them with its start-up scan and acquires; once it
# has settled, the program's CPU time is read from /proc for a number of seconds and printed
# as % of one core, for the whole program and for each of its threads (the user-interface
# thread is the main thread). CPU time, not wall time, is what counts, so other work on the
# machine changes the figures little; the load average is printed beside each run.
#
# Setups (letters of --setups):
#   a  no view, no accessibility, offscreen platform
#   b  trend and digital views open, accessibility bridge on (xcb on Xvfb, private session
#      bus with the accessibility bus; the offscreen platform has no accessibility bridge)
#   c  no view, accessibility bridge on (as b without the views)
#   x  no view, no accessibility, xcb on Xvfb (tells the platform's share from the bridge's)
#   l  the alarm list open (Tools > Alarms... through the main window's alarm button), no
#      accessibility, offscreen platform
#   m  the alarm list open, accessibility bridge on (as l, on xcb like b)
#
# Usage: bench/cpu_run.sh [--build DIR] [--termivox PATH] [--sim PATH] [--driver PATH]
#            [--seconds N] [--settle N] [--repeats N] [--setups abc] [--wave] [--flap]
#            [--perf DIR]
#   --build DIR   takes termivox, instrument-sim and the window driver from DIR (default:
#                 build/ beside this script's folder); --termivox/--sim/--driver override
#   --seconds N   length of one measurement (60)      --settle N   wait before it (10)
#   --repeats N   measurements per setup (3), each with a fresh program and simulator
#   --wave        the channels follow slow sines (the readings change every second) in
#                 place of constant temperatures
#   --flap        Instrument 4 streams each channel ten times a second and its channel 16 is
#                 a square wave of 240 and 260 degrees (0.2 s period) across the default high
#                 threshold of 250: an alarm enters or leaves on nearly every acquisition
#                 tick. The alarm events seen during the measurement are printed per second
#   --perf DIR    also records the user-interface thread with perf (call graphs) during each
#                 measurement into DIR/SETUP-RUN.perf; perf's own work then inflates the figures
# The views are opened by the tests' window driver (LD_PRELOAD), which presses their buttons
# as a user would once every Instrument is acquiring (and the "OK" of the digital view's
# warning that it shows 32 of the 64 channels), and stops its timer once they are shown.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
termivox="" sim="" driver=""
seconds=60 settle=10 repeats=3 setups=abc wave=0 flap=0 perfdir=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --termivox) termivox=$2; shift 2 ;;
        --sim) sim=$2; shift 2 ;;
        --driver) driver=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --settle) settle=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        --setups) setups=$2; shift 2 ;;
        --wave) wave=1; shift ;;
        --flap) flap=1; shift ;;
        --perf) perfdir=$(realpath "$2"); shift 2; mkdir -p "$perfdir" ;;
        -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "cpu_run: unknown option $1" >&2; exit 2 ;;
    esac
done
termivox=${termivox:-$build/termivox}
sim=${sim:-$build/instrument-sim}
driver=${driver:-$build/tests/libtermivox_window_driver.so}
for f in "$termivox" "$sim" "$driver"; do
    [[ -x "$f" || -f "$f" ]] || { echo "cpu_run: missing $f" >&2; exit 2; }
done
if [[ "$setups" =~ [bcxm] ]]; then
    for tool in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher; do
        command -v "$tool" >/dev/null ||
            { echo "cpu_run: $tool missing (apt-get install -y xvfb dbus at-spi2-core)" >&2; exit 2; }
    done
fi
hz=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/cpu_run.XXXXXX)
pids=()           # the desktop's processes, for the whole run
prog="" simpid="" # the program and the simulator of the current measurement
stop() {
    local p
    for p in "$@"; do [[ -n "$p" ]] && kill -TERM "$p" 2>/dev/null || true; done
    for p in "$@"; do [[ -n "$p" ]] && wait "$p" 2>/dev/null || true; done
}
cleanup() {
    stop "$prog" "$simpid"
    stop "${pids[@]}"
    [[ -n "${bus_pid:-}" ]] && kill -TERM "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Private X display, session bus and accessibility bus, for the setups that need them.
display="" bus="" bus_pid=""
start_desktop() {
    [[ -n "$display" ]] && return
    local n
    for n in $(seq 140 199); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { display=":$n"; break; }
    done
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    local out
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    bus=$(sed -n 1p <<<"$out")
    bus_pid=$(sed -n 2p <<<"$out")
    DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus \
        /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    pids+=($!)
    sleep 2
}

# The applications registered on the accessibility bus (empty when it cannot be asked).
a11y_apps() {
    local address
    address=$(DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply=literal \
        --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') || return 0
    [[ -n "$address" ]] || return 0
    DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply \
        --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
        org.a11y.atspi.Accessible.GetChildren 2>/dev/null | grep -c 'string ":' || true
}

# utime+stime of every thread of $1, one "tid ticks name" line each.
thread_ticks() {
    local t stat rest
    for t in /proc/"$1"/task/*; do
        stat=$(cat "$t/stat" 2>/dev/null) || continue
        rest=${stat##*) }
        # After ") ": state is field 3, utime field 14, stime field 15.
        read -r -a f <<<"$rest"
        echo "${t##*/} $((f[11] + f[12])) $(cat "$t/comm" 2>/dev/null | tr ' ' '_')"
    done
}

# Lines of alarms.log so far: the alarm events (enter, leave, acknowledgement).
alarm_lines() {
    if [[ -f "$1/alarms.log" ]]; then wc -l <"$1/alarms.log"; else echo 0; fi
}

process_ticks() {
    local stat rest
    stat=$(cat /proc/"$1"/stat)
    rest=${stat##*) }
    read -r -a f <<<"$rest"
    echo $((f[11] + f[12]))
}

profiles=()
for i in 1 2 3 4; do
    temp="temp=$((20 + i)).25"
    ((wave)) && temp="wave=$((20 + i))0:5:$((50 + 10 * i))"
    period=1.0 flapping=""
    ((flap && i == 4)) && period=0.1 flapping=",square16=240:260:0.2"
    profiles+=(--instrument "type=17,channels=16,period=$period,serial=CPU-$i,$temp$flapping")
done

# One measurement: setup letter, repeat number. Prints one result line and the threads.
measure() {
    local setup=$1 run=$2
    local home="$work/$setup$run"
    local data="$home/.local/share/Termivox"
    mkdir -p "$data"
    "$sim" --data-folder "$data" "${profiles[@]}" >"$home/sim.txt" 2>&1 &
    simpid=$!
    for _ in $(seq 100); do [[ -f "$data/ports.conf" ]] && break; sleep 0.1; done

    local env=(HOME="$home" XDG_DATA_HOME="$home/.local/share" LD_PRELOAD="$driver"
               TERMIVOX_DRIVER_REPORT="$home/driver.report"
               TERMIVOX_DRIVER_START="$home/driver.start")
    case $setup in
        a) env+=(QT_QPA_PLATFORM=offscreen TERMIVOX_DRIVER_EXPECT=mainWindow) ;;
        x) env+=(QT_QPA_PLATFORM=xcb DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus"
                 QT_ACCESSIBILITY=0 TERMIVOX_DRIVER_EXPECT=mainWindow) ;;
        c) env+=(QT_QPA_PLATFORM=xcb DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus"
                 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
                 TERMIVOX_DRIVER_EXPECT=mainWindow) ;;
        b) env+=(QT_QPA_PLATFORM=xcb DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus"
                 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
                 TERMIVOX_DRIVER_PRESS=trendButton,digitalButton,OK
                 TERMIVOX_DRIVER_EXPECT=trendView,digitalView) ;;
        l) env+=(QT_QPA_PLATFORM=offscreen TERMIVOX_DRIVER_PRESS=alarmButton
                 TERMIVOX_DRIVER_EXPECT=alarmWindow) ;;
        m) env+=(QT_QPA_PLATFORM=xcb DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus"
                 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
                 TERMIVOX_DRIVER_PRESS=alarmButton TERMIVOX_DRIVER_EXPECT=alarmWindow) ;;
    esac
    env -u QT_QPA_PLATFORM -u LD_PRELOAD "${env[@]}" "$termivox" >"$home/out.txt" 2>&1 &
    prog=$!
    local pid=$prog

    # Acquisition: every Instrument started (the start-up scan ends there) and the driver done.
    local started=0 deadline=$((SECONDS + 180))
    while ((SECONDS < deadline)); do
        started=$(grep -c "Acquisition started" "$data/system.log" 2>/dev/null || true)
        [[ $started -ge 4 ]] && touch "$home/driver.start"
        [[ $started -ge 4 && -f "$home/driver.report" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ $started -lt 4 || ! -f "$home/driver.report" ]]; then
        echo "cpu_run: setup $setup run $run did not reach Acquisition ($started started)" >&2
        tail -5 "$home/out.txt" >&2 || true
        stop "$prog" "$simpid"
        prog="" simpid=""
        return 1
    fi
    sleep "$settle"

    local apps="-"
    [[ $setup == [bcm] ]] && apps=$(a11y_apps)
    local p0 t0 w0 p1 t1 w1 e0 e1
    e0=$(alarm_lines "$data")
    p0=$(process_ticks "$pid")
    t0=$(thread_ticks "$pid")
    w0=$(date +%s.%N)
    if [[ -n "$perfdir" ]]; then
        perf record -q -F 2000 --call-graph dwarf,16384 -t "$pid" -o "$perfdir/$setup-$run.perf" \
            -- sleep "$seconds" >/dev/null 2>&1
    else
        sleep "$seconds"
    fi
    p1=$(process_ticks "$pid")
    t1=$(thread_ticks "$pid")
    w1=$(date +%s.%N)
    e1=$(alarm_lines "$data")
    local load
    load=$(cut -d' ' -f1-3 /proc/loadavg)

    awk -v setup="$setup" -v run="$run" -v pid="$pid" -v hz="$hz" -v w0="$w0" -v w1="$w1" \
        -v p0="$p0" -v p1="$p1" -v load="$load" -v apps="$apps" -v events=$((e1 - e0)) '
        FNR == NR { before[$1] = $2; next }
        { used[$1] = $2 - before[$1]; name[$1] = $3 }
        END {
            wall = w1 - w0
            ui = used[pid] + 0
            printf "%s  run %d  program %6.3f %%  ui thread %6.3f %%  (%.1f s, load %s, a11y apps %s)\n",
                   setup, run, 100 * (p1 - p0) / hz / wall, 100 * ui / hz / wall, wall, load, apps
            if (events > 0) printf "        alarm events    %6.2f /s\n", events / wall
            for (t in used) if (used[t] > 0 && t != pid)
                printf "        thread %-16s %6.3f %%\n", name[t], 100 * used[t] / hz / wall
        }' <(echo "$t0") <(echo "$t1")

    stop "$prog"
    stop "$simpid"
    prog="" simpid=""
}

echo "cpu_run: $termivox, $seconds s per run after $settle s, $repeats runs per setup," \
     "$(nproc) cores, $( ((wave)) && echo "sine" || echo "constant") temperatures" \
     "$( ((flap)) && echo "and one channel flapping")"
for ((k = 0; k < ${#setups}; ++k)); do
    setup=${setups:k:1}
    [[ $setup == [bcxm] ]] && start_desktop
    for ((run = 1; run <= repeats; ++run)); do
        measure "$setup" "$run" || true
    done
done
