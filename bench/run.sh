#!/bin/sh
# run.sh [run.py options] -- build a Release zentril and benchmark it.
# Env: SIZES (default "100000 1000000"), RUNS (default 5), MEM_SIZE,
# ZENTRIL=path to skip the build and use that binary.
# Example for CI: SIZES="2000 20000" RUNS=1 bench/run.sh
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -z "$ZENTRIL" ]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZENTRIL_TESTS=OFF >&2
    cmake --build build-release -j >&2
    ZENTRIL=build-release/zentril
fi
exec python3 bench/run.py --zentril "$ZENTRIL" "$@"
