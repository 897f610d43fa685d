#!/bin/sh
# run.sh [run.py options] -- benchmark zentril (bench/run.py --help tells all).
# Without --zentril or ZENTRIL it first builds this tree in Release
# (build-release).
# Env: SIZES (default "100000 1000000"), RUNS (default 5), MEM_SIZE,
# ZENTRIL=path of the binary to time.
# As CI runs it:  SIZES="2000 20000" RUNS=1 ZENTRIL=build-ci/zentril bench/run.sh --no-plot
# Two builds:     bench/run.sh --baseline OLD_BINARY
#                 bench/run.sh --baseline-commit HEAD~1   (this tree against HEAD~1)
set -e
exec python3 "$(dirname "$0")/run.py" "$@"
