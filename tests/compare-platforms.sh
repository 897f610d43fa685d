#!/bin/sh
# Runs the native build of zentril and other builds of it on the same maps
# and checks that the result file, the exit status and the console text are
# the same byte for byte (a Windows console's CR LF read as LF).
#
#   tests/compare-platforms.sh [NATIVE [OTHER...]]
#
# Defaults: build/zentril, compared with build-win/zentril.exe. Each OTHER is
# run the way its kind needs: a .exe under Wine (tests/wine-zentril.sh), a
# Linux binary for another processor under qemu-user
# (tests/qemu-zentril.sh). The cases: examples/*.map, the generator's maps in
# each of its orders, small maps for the odd bytes and the error paths, and
# runs that fail before any map is read (usage, a missing map, a result that
# cannot be created) and --help.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
native=$(realpath "${1:-$root/build/zentril}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- "$root/build-win/zentril.exe"

work=$(mktemp -d "${TMPDIR:-/tmp}/zentril-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/maps"

# The maps, one file each in $work/maps; each is run as "zentril x" on a copy
# named x.map.
for map in "$root"/examples/*.map; do
  [ -f "$map" ] && cp "$map" "$work/maps/example-$(basename "$map" .map).map"
done
# Every order the generator knows, as its --help lists them.
orders=$(python3 "$root/bench/genmap.py" --help |
  sed -n 's/.*--order {\([^}]*\)}.*/\1/p' | head -n 1 | tr ',' ' ')
[ -n "$orders" ] || { echo "compare-platforms: no orders from genmap.py" >&2; exit 1; }
for order in $orders; do
  python3 "$root/bench/genmap.py" -n 20000 --order "$order" --seed 1 \
    "$work/maps/gen-$order.map"
done
# One map large enough for the result to be written in many pieces.
python3 "$root/bench/genmap.py" -n 300000 --order random --seed 2 \
  "$work/maps/gen-random-large.map"
heading='  Address         Publics by Value'
printf '\344\366\374 \200\r\n%s\r\n\r\n 0002:0000 \377\200\r\n 0001:0000 \351t\351\r\n' \
  "$heading" >"$work/maps/high-bytes.map"
printf 'one\ntw\ro\r\n%s\r\n\r\n bbbb\r\n aaaa\r\nend\032tail' \
  "$heading" >"$work/maps/stray-cr-and-eof.map"
{ printf '%s\r\n\r\n' "$heading"; printf 'l%.0s' $(seq 198); printf '\r\n'; } \
  >"$work/maps/line-too-long.map"
: >"$work/maps/empty.map"

# The runs that are not one map: NAME, what to make in the folder, arguments.
#   usage-none, usage-two: the usage text; help: --help's text;
#   not-found: no x.map; cannot-create: "____wrk.map" is a folder.
special_cases='usage-none usage-two help not-found cannot-create'

# Runs one build in a folder of its own; leaves status, console and result
# (if any) there. The case decides the folder's files and the arguments.
run() {  # run FOLDER CASE COMMAND...
  folder=$1
  case_name=$2
  shift 2
  mkdir "$folder"
  arguments=x
  case $case_name in
    usage-none) arguments= ;;
    usage-two) arguments="x y" ;;
    help) arguments=--help ;;
    not-found) ;;
    cannot-create) printf 'line\r\n' >"$folder/x.map"
                   mkdir "$folder/____wrk.map" ;;
    *) cp "$work/maps/$case_name.map" "$folder/x.map" ;;
  esac
  status=0
  # shellcheck disable=SC2086 # the arguments are plain words
  (cd "$folder" && "$@" $arguments >"$folder.console") || status=$?
  echo "$status" >"$folder.status"
}

# The command that runs OTHER: a .exe under Wine, an ELF under qemu-user.
other_command() {  # other_command BINARY
  case $1 in
    *.exe) echo "env ZENTRIL_EXE=$1 $here/wine-zentril.sh" ;;
    *) echo "env ZENTRIL_CROSS=$1 $here/qemu-zentril.sh" ;;
  esac
}

cases="$special_cases"
for map in "$work"/maps/*.map; do
  cases="$cases $(basename "$map" .map)"
done

mkdir "$work/native"
for name in $cases; do
  run "$work/native/$name" "$name" "$native"
done

passed=0
failed=0
for other in "$@"; do
  other=$(realpath "$other")
  platform=$(basename "$(dirname "$other")")
  command=$(other_command "$other")
  case $other in *.exe) "$here/wine-zentril.sh" --init ;; esac
  mkdir "$work/$platform"
  for name in $cases; do
    # shellcheck disable=SC2086 # the command is words by design
    run "$work/$platform/$name" "$name" $command
    case $other in
      *.exe) perl -0pi -e 's/\r\n/\n/g' "$work/$platform/$name.console" ;;
    esac
    differs=""
    cmp -s "$work/native/$name.status" "$work/$platform/$name.status" ||
      differs="$differs exit-status"
    cmp -s "$work/native/$name.console" "$work/$platform/$name.console" ||
      differs="$differs console"
    if [ -e "$work/native/$name/____wrk.map" ] ||
       [ -e "$work/$platform/$name/____wrk.map" ]; then
      if [ -d "$work/native/$name/____wrk.map" ]; then
        [ -d "$work/$platform/$name/____wrk.map" ] ||
          differs="$differs ____wrk.map"
      else
        cmp -s "$work/native/$name/____wrk.map" \
          "$work/$platform/$name/____wrk.map" || differs="$differs ____wrk.map"
      fi
    fi
    if [ -z "$differs" ]; then
      passed=$((passed + 1))
      echo "same on $platform: $name (exit $(cat "$work/native/$name.status"))"
    else
      failed=$((failed + 1))
      echo "DIFFERENT on $platform: $name:$differs"
    fi
  done
done
echo "compare-platforms: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
