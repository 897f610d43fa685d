# zentril for macOS on Apple silicon (arm64), compiled and linked with zig's
# C++ compiler ($ZIG, or zig on the PATH). The tests are left out: they run on
# Linux only.
#
#   ZIG=/path/to/zig cmake --toolchain cmake/aarch64-macos.cmake -S . \
#       -B build-macos-aarch64 -DCMAKE_BUILD_TYPE=Release
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(ZENTRIL_ZIG_TARGET aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake)
