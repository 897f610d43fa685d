# A statically linked Linux zentril for 64-bit IBM Z, big-endian,
# cross-compiled with Debian's g++-s390x-linux-gnu. It runs under
# qemu-user: tests/qemu-zentril.sh.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake -S . -B build-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZENTRIL_CROSS_TRIPLE s390x-linux-gnu)
set(ZENTRIL_QEMU_ARCH s390x)
# The unit tests that qemu-s390x cannot serve (ZENTRIL_QEMU_SKIPS): each
# reads a mapped page that a truncation cut off, which must raise SIGBUS in
# the test for the guard's handler to map zeros there; under qemu-s390x
# the SIGBUS kills the test process (ctest: Bus error).
set(ZENTRIL_QEMU_CANNOT_SERVE
    LookupReader.FileTruncatedUnderTheReader
    ResultWriter.MapTruncatedUnderTheWriterIsCannotRead)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
