#!/bin/sh
# Runs the Linux and the Windows build of zentril on the same maps and checks
# that the result file, the exit status and the console text are the same
# byte for byte (the Windows console's CR LF read as LF).
#
#   tests/compare-platforms.sh [LINUX_BINARY [WINDOWS_EXE]]
#
# Defaults: build/zentril and build-win/zentril.exe. The .exe runs under Wine
# through tests/wine-zentril.sh. The maps: examples/*.map, the generator's
# maps in each order, and a few small ones for the error paths.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
linux=$(realpath "${1:-$root/build/zentril}")
ZENTRIL_EXE=$(realpath "${2:-$root/build-win/zentril.exe}")
export ZENTRIL_EXE
wine_zentril=$here/wine-zentril.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/zentril-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/maps"

# The maps, one file each in $work/maps.
for map in "$root"/examples/*.map; do
  [ -f "$map" ] && cp "$map" "$work/maps/example-$(basename "$map")"
done
for order in sorted nearly reversed random; do
  python3 "$root/bench/genmap.py" -n 20000 --order "$order" --seed 1 \
    "$work/maps/gen-$order.map"
done
heading='  Address         Publics by Value'
printf '\344\366\374 \200\r\n%s\r\n\r\n 0002:0000 \377\200\r\n 0001:0000 \351t\351\r\n' \
  "$heading" >"$work/maps/high-bytes.map"
printf 'one\ntw\ro\r\n%s\r\n\r\n bbbb\r\n aaaa\r\nend\032tail' \
  "$heading" >"$work/maps/stray-cr-and-eof.map"
{ printf '%s\r\n\r\n' "$heading"; printf 'l%.0s' $(seq 198); printf '\r\n'; } \
  >"$work/maps/line-too-long.map"
: >"$work/maps/empty.map"

# Runs one build on one map in a folder of its own; leaves status, console
# and result (if any) there.
run() {  # run NAME MAP COMMAND...
  folder=$work/$1
  map=$2
  shift 2
  mkdir "$folder"
  cp "$map" "$folder/x.map"
  status=0
  (cd "$folder" && "$@" x >../"$(basename "$folder")".console) || status=$?
  echo "$status" >"$folder.status"
}

passed=0
failed=0
for map in "$work"/maps/*.map; do
  name=$(basename "$map" .map)
  run "linux-$name" "$map" "$linux"
  run "win-$name" "$map" "$wine_zentril"
  perl -0pi -e 's/\r\n/\n/g' "$work/win-$name.console"
  differs=""
  cmp -s "$work/linux-$name.status" "$work/win-$name.status" ||
    differs="$differs exit-status"
  cmp -s "$work/linux-$name.console" "$work/win-$name.console" ||
    differs="$differs console"
  if [ -f "$work/linux-$name/____wrk.map" ] ||
     [ -f "$work/win-$name/____wrk.map" ]; then
    cmp -s "$work/linux-$name/____wrk.map" "$work/win-$name/____wrk.map" ||
      differs="$differs ____wrk.map"
  fi
  if [ -z "$differs" ]; then
    passed=$((passed + 1))
    echo "same: $name (exit $(cat "$work/linux-$name.status"))"
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $name:$differs"
  fi
done
echo "compare-platforms: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
