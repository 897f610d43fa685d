# A statically linked Linux zentril for 32-bit x86,
# cross-compiled with Debian's g++-i686-linux-gnu. It runs under
# qemu-user: tests/qemu-zentril.sh.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake -S . -B build-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZENTRIL_CROSS_TRIPLE i686-linux-gnu)
set(ZENTRIL_QEMU_ARCH i386)
# qemu-i386 does not hand a test its own SIGBUS (linux-gnu-cross.cmake).
set(ZENTRIL_QEMU_NO_SIGBUS ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
