#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite headless.
#   scripts/test.sh             # build/, warnings are errors
#   scripts/test.sh --sanitize  # build-asan/: everything under AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh [--sanitize] -L session   # further arguments go to ctest: one area's tests
# AMBERVALE_TEST_JOBS: tests run at once (default 4: most wait on timers and sockets, not on a core).
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [ "${1:-}" = --sanitize ]; then
  sanitize=1
  shift
fi

# Runs a command beside a throw-away PostgreSQL cluster whose conninfo it finds in AMBERVALE_TEST_PG
# (the service tests then run on PostgreSQL as well as on SQLite). The cluster is stopped and removed
# however the command ends. A cluster already named in AMBERVALE_TEST_PG is used as it is.
with_pg_cluster() {
  if [ -n "${AMBERVALE_TEST_PG:-}" ]; then
    "$@"
    return
  fi
  local dir rc=0
  dir="$(mktemp -d)"
  # shellcheck disable=SC2064 # the folder is fixed now
  trap "scripts/pg-cluster.sh stop '$dir'" EXIT
  trap 'exit 130' INT TERM
  AMBERVALE_TEST_PG="$(scripts/pg-cluster.sh start "$dir")"
  export AMBERVALE_TEST_PG
  echo "PostgreSQL for the tests: $AMBERVALE_TEST_PG"
  "$@" || rc=$?
  unset AMBERVALE_TEST_PG
  scripts/pg-cluster.sh stop "$dir"
  trap - EXIT INT TERM
  return "$rc"
}

scripts/install-deps.sh
build=build
ctest_args=("$@")
if [ "$sanitize" = 1 ]; then
  # The warnings are the plain build's business: gcc's extra analysis of instrumented code warns falsely.
  build=build-asan
  scripts/build.sh "$build" -DAMBERVALE_SANITIZE=ON
  source tests/sanitizers/environment.sh
else
  # Warnings fail the test build, so none creep in.
  scripts/build.sh "$build" -DAMBERVALE_WERROR=ON
fi
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
# CTest starts the longest tests first when it knows their times: those of the
# last run on this machine are kept in the compiler cache's folder, so a fresh
# clone (as CI makes) schedules as well as a build folder that ran before.
# shellcheck source=lib/ccache.sh
source scripts/lib/ccache.sh
costs="$AMBERVALE_CCACHE_DIR/ctest-costs-$(basename "$build").txt"
mkdir -p "$build/Testing/Temporary" "$AMBERVALE_CCACHE_DIR"
if [ -f "$costs" ] && [ ! -f "$build/Testing/Temporary/CTestCostData.txt" ]; then
  cp "$costs" "$build/Testing/Temporary/CTestCostData.txt"
fi
log="$build/ctest.log"
rc=0
with_pg_cluster ctest --test-dir "$build" --output-on-failure -j"${AMBERVALE_TEST_JOBS:-4}" --timeout 600 \
  "${ctest_args[@]}" 2>&1 | tee "$log" || rc=$?
if [ "${#ctest_args[@]}" -eq 0 ] && [ -f "$build/Testing/Temporary/CTestCostData.txt" ]; then
  cp "$build/Testing/Temporary/CTestCostData.txt" "$costs"
fi
# The ten slowest, for the summary CI prints at its end.
echo "The slowest tests ($build):"
sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .*[^0-9]([0-9]+\.[0-9]+) sec$/\2 \1/p' "$log" | sort -rn | head -10 |
  while read -r seconds name; do
    printf '%8s s  %s\n' "$seconds" "$name"
    if [ -n "${AMBERVALE_BUILD_SUMMARY:-}" ]; then
      printf 'slow\t%s\t%s\t%s\n' "$build" "$seconds" "$name" >>"$AMBERVALE_BUILD_SUMMARY"
    fi
  done
exit "$rc"
