# A statically linked Linux zentril for 32-bit x86,
# cross-compiled with Debian's g++-i686-linux-gnu. It runs under
# qemu-user: tests/qemu-zentril.sh.
#
#   cmake --toolchain cmake/i686-linux-gnu.cmake -S . -B build-i686
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZENTRIL_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
