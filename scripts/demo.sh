#!/usr/bin/env bash
# Builds everything and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! cmake --build build/release >build/release/build.log 2>&1; then
  cat build/release/build.log
  exit 1
fi
./build/release/quorvel_demo "$@"
