# A statically linked Linux zentril for 64-bit IBM Z, big-endian,
# cross-compiled with Debian's g++-s390x-linux-gnu. It runs under
# qemu-user: tests/qemu-zentril.sh.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake -S . -B build-s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZENTRIL_CROSS_TRIPLE s390x-linux-gnu)
set(ZENTRIL_QEMU_ARCH s390x)
# qemu-s390x does not hand a test its own SIGBUS (linux-gnu-cross.cmake).
set(ZENTRIL_QEMU_NO_SIGBUS ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
