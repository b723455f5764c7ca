#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build with warnings as errors,
# then a build under AddressSanitizer and UndefinedBehaviorSanitizer; then the tests that
# use threads (label "thread") once more under ThreadSanitizer, in a tree that builds only
# their executables; then every fuzz target (fuzz/, clang's libFuzzer) for a few seconds on
# its checked-in seeds (scripts/fuzz.sh runs them longer).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# A throwaway PostgreSQL cluster for the server-kind tests, removed at the end; without it
# those tests skip and everything else runs as before.
if cluster=$(bash scripts/pg-cluster.sh start); then
  eval "$cluster"
  trap 'bash scripts/pg-cluster.sh stop "$QUORVEL_PG_DIR"' EXIT
else
  echo "no PostgreSQL cluster: the server-kind tests skip"
fi
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
status=0

cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON >/dev/null
cmake --build build/check -j "$jobs"
echo "== normal build =="
ctest --test-dir build/check -j "$jobs" --output-on-failure || status=1

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
echo "== sanitizer build =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON -DQUORVEL_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs"
echo "== thread sanitizer build (tests that use threads) =="
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" -L thread --output-on-failure || status=1

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQUORVEL_FUZZ=ON -DQUORVEL_WERROR=OFF -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF \
      -DQUORVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
echo "== fuzz targets (clang, ASan/UBSan; each a few seconds on its seeds) =="
ctest --test-dir build/fuzz -j "$jobs" --output-on-failure || status=1

exit $status
