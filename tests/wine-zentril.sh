#!/bin/sh
# Runs the Windows build of zentril under Wine with the arguments given, so
# that the end-to-end tests can run it in place of the native binary:
#
#   (cd build && ZENTRIL_UNDER_TEST=$PWD/../tests/wine-zentril.sh ctest ...)
#
# ZENTRIL_EXE names the .exe (default: build-win/zentril.exe beside tests/).
# Wine keeps its state in a private prefix, ZENTRIL_WINEPREFIX (default: in
# the temp folder). It is made on first use, once; that first start of Wine
# takes seconds, so a test run best starts with `tests/wine-zentril.sh --init`.
set -e
here=$(cd "$(dirname "$0")" && pwd)
exe=${ZENTRIL_EXE:-$here/../build-win/zentril.exe}
export WINEDEBUG=-all
# Wine reads the arguments and the Unix file names in the locale's character
# set; the tests' names are UTF-8 bytes, as Linux names mostly are.
export LC_ALL=C.UTF-8
export WINEPREFIX="${ZENTRIL_WINEPREFIX:-${TMPDIR:-/tmp}/zentril-wine-$(id -u)}"
if command -v wine64 >/dev/null 2>&1; then
  wine=wine64
elif [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64  # where Debian keeps it, off the PATH
else
  wine=wine
fi

ready="$WINEPREFIX/.zentril-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      # No .NET or HTML engine is needed: skip offering to install them.
      WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX/.zentril-lock"
fi
[ "$1" = "--init" ] && exit 0
exec "$wine" "$exe" "$@"
