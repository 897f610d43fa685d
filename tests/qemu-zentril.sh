#!/bin/sh
# Runs a Linux build of zentril for another processor under qemu-user with
# the arguments given, so that the end-to-end tests can run it in place of
# the native binary:
#
#   (cd build && ZENTRIL_CROSS=$PWD/../build-s390x/zentril \
#     ZENTRIL_UNDER_TEST=$PWD/../tests/qemu-zentril.sh ctest ...)
#
# ZENTRIL_CROSS names the binary: statically linked, it needs no target
# libraries; linked against them, QEMU_LD_PREFIX names their root
# (/usr/aarch64-linux-gnu for Debian's cross ones). The emulator is the one
# for the machine in its ELF header, qemu-ARCH from Debian's qemu-user or
# qemu-ARCH-static from qemu-user-static;
# ZENTRIL_QEMU names another. No binfmt registration is needed.
set -e
binary=${ZENTRIL_CROSS:?ZENTRIL_CROSS must name the cross-built zentril}

# The ELF header's e_machine (2 bytes at offset 18), in the byte order that
# EI_DATA (offset 5) gives: 1 little-endian, 2 big-endian.
byte() { od -An -tu1 -j "$1" -N1 "$binary" | tr -d ' '; }
if [ "$(byte 5)" = 2 ]; then
  machine=$(( $(byte 18) * 256 + $(byte 19) ))
else
  machine=$(( $(byte 19) * 256 + $(byte 18) ))
fi
case $machine in
  3) arch=i386 ;;
  22) arch=s390x ;;
  40) arch=arm ;;
  62) exec "$binary" "$@" ;;  # x86-64: this machine's own
  183) arch=aarch64 ;;
  *) echo "qemu-zentril.sh: no emulator known for ELF machine $machine" >&2
     exit 127 ;;
esac

qemu=${ZENTRIL_QEMU:-}
if [ -z "$qemu" ]; then
  for candidate in "qemu-$arch" "qemu-$arch-static"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      qemu=$candidate
      break
    fi
  done
fi
[ -n "$qemu" ] || { echo "qemu-zentril.sh: qemu-$arch not found" >&2; exit 127; }
exec "$qemu" "$binary" "$@"
