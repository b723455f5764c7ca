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
# A throwaway PostgreSQL cluster for the demo's server step, removed at the end (also when
# the demo fails); without one the demo skips that step.
out=$(mktemp)
cleanup() { rm -f "$out"; }
if cluster=$(bash scripts/pg-cluster.sh start); then
  eval "$cluster"
  cleanup() { rm -f "$out"; bash scripts/pg-cluster.sh stop "$QUORVEL_PG_DIR"; }
else
  echo "no PostgreSQL cluster: the demo's server step is skipped" >&2
fi
trap cleanup EXIT
./build/check/quorvel_demo "$@" | tee "$out"
# The layer the demo wrote on the server, read back with psql before the cluster goes.
command=$(sed -n 's/^the layer in PostgreSQL: \(psql .*\)$/\1/p' "$out")
if [ -n "$command" ]; then
  echo
  echo "\$ $command"
  eval "$command"
fi
