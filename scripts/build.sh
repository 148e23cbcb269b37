#!/usr/bin/env bash
# Configures and builds into ./build (or $1); further arguments go to CMake.
#   AMBERVALE_BUILD_TARGETS="a b" scripts/build.sh DIR ...   builds only those targets
# Every build made here uses Ninja and the shared compiler cache (scripts/lib/ccache.sh;
# AMBERVALE_CCACHE=0 turns it off) and prints how many compiles the cache served.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/ccache.sh
source scripts/lib/ccache.sh
build="${1:-build}"
# A folder configured for another generator (builds before Ninja) is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
mapfile -t cache_args < <(ccache_cmake_args "$build")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache_args[@]}" "${@:2}" >/dev/null
targets=()
for t in ${AMBERVALE_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
ccache_reset_stats "$build"
start=$SECONDS
cmake --build "$build" "${targets[@]}"
echo "build $build: $((SECONDS - start)) s"
ccache_report "$build" "$(basename "$build")"
