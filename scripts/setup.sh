#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libqcustomplot-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth fonts-dejavu-core
  clang libclang-rt-14-dev
  libmosquitto-dev mosquitto mosquitto-clients qtkeychain-qt6-dev openssl
  lrzsz socat
  # The SCADA server's tests: independent Modbus TCP clients.
  mbpoll python3-pymodbus
  # The station history: SQLite, and its command-line program for the tests' checks.
  libsqlite3-dev sqlite3
  # Alarms: the sound theme's library; a notification daemon and a private session bus for
  # the tests.
  libcanberra-dev sound-theme-freedesktop dunst dbus-daemon dbus-bin
  # The spreadsheet log: LibreOffice Calc, its SDK, and readers for the tests' checks.
  libreoffice-calc libreoffice-dev libreoffice-dev-common python3-openpyxl python3-xlrd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
