# zentril for macOS on x86-64, compiled and linked with zig's C++ compiler
# ($ZIG, or zig on the PATH). The tests are left out: they run on Linux only.
#
#   ZIG=/path/to/zig cmake --toolchain cmake/x86_64-macos.cmake -S . \
#       -B build-macos-x86_64 -DCMAKE_BUILD_TYPE=Release
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZENTRIL_ZIG_TARGET x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
