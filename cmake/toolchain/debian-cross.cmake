# What the two cross toolchain files share: Debian's cross compilers
# (crossbuild-essential-<arch>) over a sysroot made of the target's own
# packages by scripts/sysroot.sh.  The sysroot is <build>/sysroot unless
# MORVEX_SYSROOT names another.  Libraries, headers, packages and
# pkg-config files come from the sysroot only; programs from this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MORVEX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MORVEX_CROSS_TRIPLET}-g++)
set(CMAKE_OBJCOPY ${MORVEX_CROSS_TRIPLET}-objcopy CACHE FILEPATH "")
set(CMAKE_AR ${MORVEX_CROSS_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORVEX_CROSS_TRIPLET}-ranlib CACHE FILEPATH "")

if(NOT MORVEX_SYSROOT)
  set(MORVEX_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
endif()
if(NOT EXISTS ${MORVEX_SYSROOT}/usr/lib/${MORVEX_CROSS_TRIPLET})
  message(FATAL_ERROR "no ${MORVEX_CROSS_TRIPLET} sysroot at ${MORVEX_SYSROOT}: "
    "make it with scripts/sysroot.sh, or name it with -DMORVEX_SYSROOT=")
endif()
# try_compile projects read this file again, in a folder of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVEX_SYSROOT MORVEX_CROSS_TRIPLET
     MORVEX_CROSS_QEMU)

set(CMAKE_SYSROOT ${MORVEX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${MORVEX_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${MORVEX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${MORVEX_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${MORVEX_SYSROOT}/usr/lib/${MORVEX_CROSS_TRIPLET}/pkgconfig:${MORVEX_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
