# Debian's arm64 cross compiler with a private arm64 root (KESTROVA_ARM64_SYSROOT, made by
# check-arm64.sh from Debian's arm64 packages). The compiler's own C and C++ runtime stays in
# /usr/aarch64-linux-gnu; every other header and library comes from the private root alone, so
# nothing from the host's /usr/include or /usr/lib/aarch64-linux-gnu leaks into the build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT KESTROVA_ARM64_SYSROOT)
    message(FATAL_ERROR "KESTROVA_ARM64_SYSROOT must name the arm64 root (see check-arm64.sh)")
endif()
# Compile checks run their own configure step; they need the root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROVA_ARM64_SYSROOT)
set(CMAKE_SYSROOT ${KESTROVA_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the root's .pc files and prefixes their paths with the root.
set(ENV{PKG_CONFIG_LIBDIR}
    ${KESTROVA_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KESTROVA_ARM64_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KESTROVA_ARM64_SYSROOT})
