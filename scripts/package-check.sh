#!/usr/bin/env bash
# Checks the Debian package for real on this machine (as root): builds it (scripts/package.sh)
# unless a .deb is given, runs lintian (no error allowed; warnings are printed), validates the
# desktop entry, the AppStream metainfo and the systemd unit, installs it with apt-get, runs
# `termivox --version`, `termivox --help` and `termivox --headless` against the packaged
# simulator, then purges it and compares a listing of the file system before and after: no
# file may be left behind (the test's data folder is a temporary one) and none may go.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
say() { echo "package-check: $*"; }
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run it as root (it installs and purges the package)"

export DEBIAN_FRONTEND=noninteractive
for tool in lintian:lintian desktop-file-validate:desktop-file-utils appstreamcli:appstream; do
  command -v "${tool%%:*}" >/dev/null || apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${tool##*:}" \
    || { apt-get update -qq && apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${tool##*:}"; }
done

if [ $# -gt 0 ]; then deb=$1; else deb=$(bash scripts/package.sh | tail -n 1); fi
[ -f "$deb" ] || fail "no package at '$deb'"
deb=$(readlink -f "$deb")
version=$(dpkg-deb -f "$deb" Version)
say "package $deb (version $version)"
say "Depends: $(dpkg-deb -f "$deb" Depends)"
say "Recommends: $(dpkg-deb -f "$deb" Recommends)"

work=$(mktemp -d /tmp/termivox-package-check.XXXXXX)
sim_pid=""
station_pid=""
cleanup() {
  [ -n "$station_pid" ] && kill "$station_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# No build-only package among the run-time dependencies.
if dpkg-deb -f "$deb" Depends | grep -Eq -- '-dev\b|cmake|ninja|g\+\+|clang|libgtest|libbenchmark'; then
  fail "a build-only package is among the dependencies"
fi

# lintian: errors fail the check; the remaining warnings and notes are shown.
lintian --fail-on error --display-info "$deb" | tee "$work/lintian.txt" || fail "lintian reports errors"
say "lintian: $(grep -c '^E:' "$work/lintian.txt" || true) errors, $(grep -c '^W:' "$work/lintian.txt" || true) warnings"

# The files the package installs, as they are in it.
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/termivox.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/"*.metainfo.xml || fail "metainfo"
for f in usr/bin/termivox usr/bin/termivox-instrument-sim usr/share/termivox/Termivox.html \
  usr/share/icons/hicolor/scalable/apps/termivox.svg usr/share/icons/hicolor/48x48/apps/termivox.png \
  usr/share/man/man1/termivox.1.gz usr/share/man/man1/termivox-instrument-sim.1.gz \
  usr/lib/systemd/system/termivox-headless.service usr/share/doc/termivox/copyright \
  usr/share/termivox/scada-register-map.csv; do
  [ -f "$work/root/$f" ] || fail "/$f is not in the package"
done
head -n 1 "$work/root/usr/share/termivox/scada-register-map.csv" | grep -qx 'address,table,type,channel,description' \
  || fail "the SCADA register map has no CSV header"
for page in termivox termivox-instrument-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
done

# A listing of the file system: what may change by itself while the check runs is left out.
listing() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /var/log -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /root -o -path /home -o -path /work -o -path /srv \
    -o -path /var/lib/systemd/deb-systemd-helper-masked -o -path /var/mail \
    -o -path "$(readlink -f .)" \) -prune -o -print 2>/dev/null | sort
}
if dpkg-query -W -f='${Status}' termivox 2>/dev/null | grep -q installed; then
  say "an earlier termivox is installed: purging it first"
  apt-get -o DPkg::Lock::Timeout=600 purge -y -qq termivox >/dev/null
fi
listing > "$work/before.txt"

# Install with apt-get as an administrator would; the dependencies come from the archive.
if ! apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$work/apt.txt" 2>&1; then
  apt-get update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt-get install"; }
fi
dpkg -L termivox > "$work/dpkg-L.txt"
# (A file that dpkg's path-exclude settings keep out, as in minimal images, is not looked for.)
while read -r f; do
  [ -e "$f" ] || grep -rqs "path-exclude" /etc/dpkg/dpkg.cfg.d || fail "$f of dpkg -L is missing"
done < "$work/dpkg-L.txt"

# The service's user, its unit (known, not enabled) and the unit's validity.
id -nG termivox | tr ' ' '\n' | grep -qx dialout || fail "the user termivox is not in group dialout"
[ ! -e /etc/systemd/system/multi-user.target.wants/termivox-headless.service ] \
  || fail "the service is enabled"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/termivox-headless.service >"$work/verify.txt" 2>&1 \
    && ! grep -q 'termivox-headless' "$work/verify.txt" || { cat "$work/verify.txt"; fail "systemd-analyze verify"; }
  say "systemd-analyze verify: the unit is valid"
fi

# The installed program: its version, its help, and a headless station against the
# packaged simulator, in a temporary home.
[ "$(termivox --version)" = "termivox $version" ] || fail "termivox --version says '$(termivox --version)'"
termivox --help | grep -q -- '--headless' || fail "termivox --help"
termivox-instrument-sim --help | grep -q '^Usage: termivox-instrument-sim' || fail "simulator --help"
home=$work/home
data=$home/.local/share/Termivox
mkdir -p "$data"
termivox-instrument-sim --data-folder "$data" --instrument type=17,channels=4,serial=PKG-0001,temp=21.5 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -f "$data/ports.conf" ] && break; sleep 0.1; done
[ -f "$data/ports.conf" ] || fail "the simulator wrote no port map"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share" \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent termivox --headless >"$work/station.out" 2>&1 &
station_pid=$!
for _ in $(seq 600); do
  grep -q 'Acquisition started, for Instrument 1' "$work/station.out" && break
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'Acquisition started, for Instrument 1' "$work/station.out" \
  || { cat "$work/station.out"; fail "the headless station did not start Acquisition"; }
sleep 2
kill -TERM "$station_pid"
rc=0
wait "$station_pid" || rc=$?
station_pid=""
grep -q 'Acquisition stopped, for Instrument 1' "$work/station.out" && [ "$rc" -eq 0 ] \
  || { cat "$work/station.out"; fail "the headless station did not stop in order (exit $rc)"; }
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=""
say "headless station: $(grep -c . "$work/station.out") lines, found PKG-0001: $(grep -c 'PKG-0001' "$data/system.log" || true) event lines name it"

# What a station run by the service leaves: its data folder in the state folder, which systemd
# makes for the user termivox (StateDirectory=termivox).
install -d -o termivox -g termivox -m 750 /var/lib/termivox /var/lib/termivox/Termivox
install -o termivox -g termivox -m 640 /dev/null /var/lib/termivox/Termivox/system.log

# Remove, then purge: nothing of the package may stay.
apt-get -o DPkg::Lock::Timeout=600 remove -y -qq termivox >/dev/null
apt-get -o DPkg::Lock::Timeout=600 purge -y -qq termivox >/dev/null
while read -r f; do
  [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left after the purge"
done < "$work/dpkg-L.txt"
listing > "$work/after.txt"
# adduser keeps backups of the account files it changed (/etc/passwd- ...); they are not the
# package's, and the system user termivox stays, as Debian keeps system users.
added=$(comm -13 "$work/before.txt" "$work/after.txt" | grep -Ev '^/etc/(passwd|group|shadow|gshadow)-$' || true)
removed=$(comm -23 "$work/before.txt" "$work/after.txt" || true)
[ -z "$added" ] || fail "left behind after the purge:
$added"
[ -z "$removed" ] || fail "gone after the purge:
$removed"
say "purge: no file left, none removed ($(wc -l < "$work/before.txt") paths compared)"
say "passed in $(( $(date +%s) - started )) s"
