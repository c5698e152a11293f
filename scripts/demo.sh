#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts two simulated Instruments and then
# the program, in a throw-away home folder so the real settings are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
demo_home=$(mktemp -d /tmp/termivox-demo.XXXXXX)
export HOME="$demo_home" XDG_DATA_HOME="$demo_home/.local/share"
data_folder="$XDG_DATA_HOME/Termivox"
mkdir -p "$data_folder"
./build/instrument-sim --data-folder "$data_folder" \
  --instrument type=17,channels=8,serial=DEMO-0001,calib=24/05/17 \
  --instrument type=7,channels=4,serial=DEMO-0002,calib=23/11/02 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -f "$data_folder/ports.conf" ] && break; sleep 0.1; done
echo "Simulated Instruments:"; cat "$data_folder/ports.conf"
./build/termivox "$@"
