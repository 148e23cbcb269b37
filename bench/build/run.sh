#!/usr/bin/env bash
# How long building and CI take on this machine. Each measurement works on a
# fresh clone of the current commit in a temporary folder; nothing here is run
# by the tests.
#
#   bench/build/run.sh cold      # clean build of the whole tree (the test build) with an empty compiler cache
#   bench/build/run.sh warm      # the same on another fresh clone, from the cache the cold build filled
#   bench/build/run.sh ci-cold   # .ci/run on a fresh clone with an empty compiler cache
#   bench/build/run.sh ci-warm   # .ci/run on a fresh clone with the machine's compiler cache
#   bench/build/run.sh loop      # in ./build: change one session/ source, rebuild, rerun the session tests
#
# The empty cache of "cold" and "ci-cold" is $AMBERVALE_BENCH_CACHE (default
# /var/tmp/ambervale-bench-ccache), emptied first; "warm" uses it as the cold
# run left it. Times go to stdout and to bench/build/results.txt.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
mode="${1:?usage: bench/build/run.sh cold|warm|ci-cold|ci-warm|loop}"
bench_cache="${AMBERVALE_BENCH_CACHE:-/var/tmp/ambervale-bench-ccache}"
results="$repo/bench/build/results.txt"

record() {
  local line
  line="$(date -u +%F) $rev $mode: $* (load at start $load)"
  echo "$line"
  echo "$line" >>"$results"
}

fresh_clone() {
  local dir
  dir="$(mktemp -d /var/tmp/ambervale-bench.XXXXXX)"
  git clone -q "$repo" "$dir/src"
  echo "$dir/src"
}

load="$(cut -d' ' -f1 /proc/loadavg)"
rev="$(git -C "$repo" rev-parse --short HEAD)" # the commit a clone made now gets
"$repo/scripts/install-deps.sh"
case "$mode" in
  cold | warm)
    [ "$mode" = cold ] && rm -rf "$bench_cache"
    src="$(fresh_clone)"
    start=$SECONDS
    AMBERVALE_CCACHE_DIR="$bench_cache" "$src/scripts/build.sh" "$src/build" -DAMBERVALE_WERROR=ON | tail -2
    record "clean build of the tree, $((SECONDS - start)) s"
    rm -rf "$(dirname "$src")"
    ;;
  ci-cold | ci-warm)
    src="$(fresh_clone)"
    env=()
    if [ "$mode" = ci-cold ]; then
      rm -rf "$bench_cache"
      env=(AMBERVALE_CCACHE_DIR="$bench_cache")
    fi
    start=$SECONDS
    rc=0
    (cd "$src" && env "${env[@]}" CI=true bash .ci/run </dev/null >"$src/../ci.log" 2>&1) || rc=$?
    sed -n '/^=== Summary/,$p' "$src/../ci.log"
    record ".ci/run exit $rc, $((SECONDS - start)) s; $(grep -E '^(tests|tests under|fuzz|packages)' "$src/../ci.log" |
      awk '{ printf "%s%s", sep, $0; sep = "; " }')"
    cp "$src/../ci.log" "/var/tmp/ambervale-bench-$mode.log"
    rm -rf "$(dirname "$src")"
    ;;
  loop)
    cd "$repo"
    [ -f build/build.ninja ] || scripts/build.sh build -DAMBERVALE_WERROR=ON >/dev/null
    # A real change (a comment), so the compiler cache cannot serve it; put back afterwards.
    cp session/NumberText.cpp build/NumberText.cpp.orig
    trap 'cp build/NumberText.cpp.orig session/NumberText.cpp' EXIT
    echo "// bench $(date +%s%N)" >>session/NumberText.cpp
    start=$SECONDS
    scripts/build.sh build -DAMBERVALE_WERROR=ON | tail -2
    built=$((SECONDS - start))
    (
      export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
      ctest --test-dir build -L session -j2 --output-on-failure | tail -3
    )
    record "one session/ source changed: rebuild $built s, with the session tests $((SECONDS - start)) s"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
