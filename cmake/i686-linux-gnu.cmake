# A statically linked Linux zentril for 32-bit x86,
# cross-compiled with Debian's g++-i686-linux-gnu. It runs under
# qemu-user: tests/qemu-zentril.sh.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake -S . -B build-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZENTRIL_CROSS_TRIPLE i686-linux-gnu)
set(ZENTRIL_QEMU_ARCH i386)
# The unit tests that qemu-i386 cannot serve (ZENTRIL_QEMU_SKIPS): each
# reads a mapped page that a truncation cut off, which must raise SIGBUS in
# the test for the guard's handler to map zeros there; under qemu-i386
# the test never ends (ctest: Timeout).
set(ZENTRIL_QEMU_CANNOT_SERVE
    LookupReader.FileTruncatedUnderTheReader
    ResultWriter.MapTruncatedUnderTheWriterIsCannotRead)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
