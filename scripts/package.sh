#!/usr/bin/env bash
# Builds the Debian package termivox_<version>_<arch>.deb with CPack's DEB generator and
# prints its path on the last line. The program and the simulator are built in the build
# folder (build/, or BUILD_DIR): an existing build (the tests' own) is reused, so only what
# changed is compiled; a clean checkout builds the program and the simulator alone. The
# package lands in dist/ (or OUT_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${OUT_DIR:-dist}

bash scripts/setup.sh
# dpkg-shlibdeps (dpkg-dev) and file find the run-time dependencies of the binaries.
missing=()
for p in dpkg-dev file; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The changelog's and the AppStream release's date: the last commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DTERMIVOX_BUILD_TESTS=OFF -DTERMIVOX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target termivox instrument-sim termivox_install_files

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/package/termivox_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: no package was made" >&2; exit 1; }
mkdir -p "$out"
cp "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
