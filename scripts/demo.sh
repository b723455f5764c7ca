#!/usr/bin/env bash
# Builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The same tree and options as the test command's first build, so that CI builds exactly
# what this command runs.
cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON >/dev/null
if ! cmake --build build/check >build/check/build.log 2>&1; then
  cat build/check/build.log
  exit 1
fi
./build/check/quorvel_demo "$@"
