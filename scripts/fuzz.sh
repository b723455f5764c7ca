#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz/) longer than the test command does: builds the fuzz tree
# (clang, build/fuzz) and runs each target for the given seconds (default 600) on its seeds
# and on what earlier runs found (build/fuzz/fuzz-corpus/<target>/, kept between runs).
# An input that fails a target is written to build/fuzz/fuzz-artifacts/; the script ends
# with the failed targets, if any.
#   bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
seconds=${1:-600}
shift || true
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQUORVEL_FUZZ=ON -DQUORVEL_WERROR=OFF -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF \
      -DQUORVEL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
failed=()
for t in "${targets[@]}"; do
  # The seeds, as the test command names them (CMakeLists.txt, QUORVEL_FUZZ_SEEDS).
  seeds=$(sed -n "s/.*[ (]$t=\([a-z_]*\).*/\1/p" CMakeLists.txt | head -1)
  mkdir -p "build/fuzz/fuzz-corpus/$t" build/fuzz/fuzz-artifacts
  echo "== $t: $seconds s"
  log="build/fuzz/fuzz-artifacts/$t.log"
  status=0
  "build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/fuzz-artifacts/$t-" "build/fuzz/fuzz-corpus/$t" "fuzz/corpus/$seeds" >"$log" 2>&1 || status=$?
  grep -E "^(INFO: judge|INFO: this|#[0-9]+[[:space:]]*DONE|==[0-9]+==ERROR|SUMMARY|stat::(number_of_executed_units|average_exec_per_sec)|Test unit written)" "$log" || true
  [ "$status" -eq 0 ] || failed+=("$t")
done
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all targets ran through"
