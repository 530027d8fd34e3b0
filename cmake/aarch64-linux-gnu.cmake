# Cross-building for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). Target libraries (GoogleTest, zlib, zstd) come from
# Debian's arm64 multiarch packages in /usr/lib/aarch64-linux-gnu; programs
# the build runs (cmake, ninja) stay the host's.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Test executables built here run under qemu-aarch64 (Debian's qemu-user):
# CTest and gtest_discover_tests start them through the emulator below.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KESTRAVIN_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KESTRAVIN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KESTRAVIN_CROSS_TRIPLE}-g++)
# Stated rather than detected, so find_package and find_library look in the
# multiarch directories of the target before anything else.
set(CMAKE_LIBRARY_ARCHITECTURE ${KESTRAVIN_CROSS_TRIPLE})

# The cross toolchain's sysroot holds only the C and C++ runtimes; the arm64
# -dev packages install under /usr, so searches are not re-rooted. Host
# libraries cannot slip in: the linker refuses x86-64 objects.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config is the host's: point it at the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KESTRAVIN_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# With Debian's arm64 C library installed (libc6:arm64, which the arm64 -dev
# packages bring), the programs run on it as on an arm64 Debian system:
# qemu needs no library prefix then, and must not get -L for the cross
# toolchain's tree, whose dynamic loader would be paired with the newer
# multiarch libc.so.6 (found through the host's loader cache) and hang the
# first time a thread starts. Without it, the cross toolchain's tree is the
# only arm64 runtime there is.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KESTRAVIN_QEMU_AARCH64 qemu-aarch64)
  if(KESTRAVIN_QEMU_AARCH64 AND EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRAVIN_QEMU_AARCH64})
  elseif(KESTRAVIN_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRAVIN_QEMU_AARCH64} -L /usr/${KESTRAVIN_CROSS_TRIPLE})
  endif()
endif()

# The Debian package of this build (cpack -G DEB) is an arm64 one; CPack
# would otherwise name the host's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
