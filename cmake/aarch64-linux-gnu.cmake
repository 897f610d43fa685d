# A statically linked Linux zentril for 64-bit ARM,
# cross-compiled with Debian's g++-aarch64-linux-gnu. It runs under
# qemu-user: tests/qemu-zentril.sh.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -S . -B build-aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZENTRIL_CROSS_TRIPLE aarch64-linux-gnu)
set(ZENTRIL_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
