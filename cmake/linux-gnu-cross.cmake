# The common part of the Linux cross builds with Debian's cross compilers
# (g++-TRIPLE). Included by the toolchain files beside it, each of which sets
# ZENTRIL_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR and ZENTRIL_QEMU_ARCH first,
# and ZENTRIL_QEMU_NO_SIGBUS where its qemu needs the skips below.
# The binary is linked statically, so it runs under qemu-user (qemu-ARCH
# BINARY) with no target libraries installed, and on the target machine as
# a single file. The Debian package's build (ZENTRIL_CROSS_DYNAMIC) links it
# against the cross toolchain's shared libraries instead, as the target's
# own programs are linked; qemu-user runs it with
# QEMU_LD_PREFIX=/usr/TRIPLE, where those libraries are.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZENTRIL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZENTRIL_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZENTRIL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static-pie build (ZENTRIL_STATIC) links with -static-pie alone: gcc
# given -static as well starts a PIE program with the non-PIE start file.
if(NOT ZENTRIL_STATIC AND NOT ZENTRIL_CROSS_DYNAMIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# ctest runs the unit tests under qemu-user, and GoogleTest's discovery
# lists them so: qemu-ARCH from Debian's qemu-user, or qemu-ARCH-static.
find_program(ZENTRIL_QEMU NAMES qemu-${ZENTRIL_QEMU_ARCH} qemu-${ZENTRIL_QEMU_ARCH}-static)
if(ZENTRIL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTRIL_QEMU})
endif()

# The unit tests that qemu-user cannot serve where it does not hand a test
# its own SIGBUS (ZENTRIL_QEMU_SKIPS leaves them out): each reads a mapped
# page that a truncation cut off, which must raise SIGBUS in the test for the
# guard's handler to map zeros there. docs/building.md ("Linux cross
# builds") shows what each target's qemu makes of them.
if(ZENTRIL_QEMU_NO_SIGBUS)
  set(ZENTRIL_QEMU_CANNOT_SERVE
      LookupReader.FileTruncatedUnderTheReader
      ResultWriter.MapTruncatedUnderTheWriterIsCannotRead)
endif()
