# Sourced by the build scripts: the compiler cache every build made here shares.
#
# The cache lives outside the work tree ($AMBERVALE_CCACHE_DIR, default
# ~/.cache/ambervale/ccache), so a fresh clone on the same machine (as CI makes)
# finds the objects an earlier build left. Paths are made relative to the clone
# (base_dir) and the current folder is not hashed (the build maps the source
# folder out of debug information and __FILE__ with -ffile-prefix-map), so a
# clone at another path gets the same hits. The cache keys on the compiler,
# every flag and the content of every header, so a hit is the object the
# compiler would have made.

AMBERVALE_CCACHE_DIR="${AMBERVALE_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ambervale/ccache}"
# Four builds' objects (plain, sanitizers, fuzz, packages) take about 0.6 GB compressed: room for many versions.
AMBERVALE_CCACHE_SIZE="${AMBERVALE_CCACHE_SIZE:-8G}"

# Prints the CMake arguments that send every compile of build folder $1 through
# the cache (nothing when ccache is missing or AMBERVALE_CCACHE=0), one a line.
ccache_cmake_args() {
  local build repo launcher
  [ "${AMBERVALE_CCACHE:-1}" = 0 ] && return 0
  command -v ccache >/dev/null || return 0
  build="$(realpath -m "$1")"
  repo="$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")"
  mkdir -p "$AMBERVALE_CCACHE_DIR" "$build"
  CCACHE_DIR="$AMBERVALE_CCACHE_DIR" ccache --max-size="$AMBERVALE_CCACHE_SIZE" >/dev/null
  # pch_defines, time_macros: needed for precompiled headers; include_file_*time:
  # generated headers (forms, moc) are newer than the compile that reads them,
  # which would otherwise turn off the direct lookup for every file using them.
  # depend_mode: a miss runs the compiler once, taking the headers it read from
  # its own dependency list, instead of running the preprocessor first.
  CCACHE_DIR="$AMBERVALE_CCACHE_DIR" ccache \
    --set-config=sloppiness=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    --set-config=hash_dir=false --set-config=depend_mode=true >/dev/null
  # The settings that depend on the clone travel with the build folder, so a
  # rebuild started by hand (cmake --build, ninja) uses the cache the same way.
  launcher="/usr/bin/env;CCACHE_DIR=$AMBERVALE_CCACHE_DIR;CCACHE_BASEDIR=$repo;CCACHE_STATSLOG=$build/ccache-stats.log;ccache"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
  echo "-DCMAKE_C_COMPILER_LAUNCHER=$launcher"
}

# Forgets the statistics of build folder $1, so the next report covers one build.
ccache_reset_stats() {
  rm -f "$1/ccache-stats.log"
}

# Prints "<name>: <hits> of <calls> compiles from the cache (<rate>)" for build
# folder $1 and adds the line to $AMBERVALE_BUILD_SUMMARY when set.
ccache_report() {
  local build="$1" name="$2" line hits calls
  if [ ! -s "$build/ccache-stats.log" ]; then
    line="$name: nothing compiled"
  else
    # "  Hits:           1 / 2 (50.00%)"
    read -r hits calls < <(CCACHE_DIR="$AMBERVALE_CCACHE_DIR" CCACHE_STATSLOG="$build/ccache-stats.log" \
      ccache --show-log-stats | sed -n 's/^ *Hits: *\([0-9]*\) \/ *\([0-9]*\).*/\1 \2/p' | head -1)
    hits="${hits:-0}" calls="${calls:-0}"
    if [ "$calls" -gt 0 ]; then
      line="$name: $hits of $calls compiles from the cache ($((100 * hits / calls)) %)"
    else
      line="$name: no cacheable compile"
    fi
  fi
  echo "ccache $line"
  [ -n "${AMBERVALE_BUILD_SUMMARY:-}" ] && echo "cache	$line" >>"$AMBERVALE_BUILD_SUMMARY"
  return 0
}
