# Read after CMake's Apple platform files: they ask the compiler and the
# linker for verbose output (-v -Wl,-v) to find the compiler's own libraries,
# and zig's linker refuses -v.
set(CMAKE_C_VERBOSE_FLAG "-v")
set(CMAKE_CXX_VERBOSE_FLAG "-v")
