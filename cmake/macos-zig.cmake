# The common part of the macOS builds made on Linux with zig's C++ compiler,
# which carries macOS's C library headers and libc++: CI compiles and links
# the program for a Mac with it, and cannot run the result. Included by the
# toolchain files beside it, each of which sets CMAKE_SYSTEM_PROCESSOR and
# ZENTRIL_ZIG_TARGET first. zig is $ZIG, or zig on the PATH; CI installs the
# version that .ci/zig/package-lock.json pins.
set(CMAKE_SYSTEM_NAME Darwin)

if(DEFINED ENV{ZIG} AND NOT "$ENV{ZIG}" STREQUAL "")
  set(ZENTRIL_ZIG "$ENV{ZIG}")
else()
  find_program(ZENTRIL_ZIG zig REQUIRED)
endif()

set(CMAKE_C_COMPILER ${ZENTRIL_ZIG} cc -target ${ZENTRIL_ZIG_TARGET})
set(CMAKE_CXX_COMPILER ${ZENTRIL_ZIG} c++ -target ${ZENTRIL_ZIG_TARGET})

# zig's own ar and ranlib: zig's Mach-O linker refuses the archives of
# Debian's GNU ar. CMake runs each as one program, so each gets a wrapper in
# the build folder.
foreach(tool ar ranlib)
  set(ZENTRIL_ZIG_WRAPPER ${CMAKE_BINARY_DIR}/zig-${tool})
  file(WRITE ${ZENTRIL_ZIG_WRAPPER} "#!/bin/sh\nexec '${ZENTRIL_ZIG}' ${tool} \"$@\"\n")
  file(CHMOD ${ZENTRIL_ZIG_WRAPPER} PERMISSIONS OWNER_READ OWNER_WRITE
       OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_AR ${CMAKE_BINARY_DIR}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_BINARY_DIR}/zig-ranlib CACHE FILEPATH "")
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/macos-zig-rules.cmake)
