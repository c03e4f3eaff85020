# A cross build's programs run on this machine under qemu-user (named by the
# toolchain file), with the dynamic loader, libraries and GL stack taken
# from the sysroot.  Two scripts in the build folder do it:
#
#   qemu-run <program> [args]   any program of this build; it is the
#                               emulator CMake puts in front of the build
#                               steps and tests that run built programs
#   morvex-qemu [args]          the build's morvex, with morvex's own
#                               arguments (the program sees its own path
#                               as its name)
#
# No binfmt_misc entry is needed or made: qemu is run by name.
find_program(MORVEX_QEMU ${MORVEX_CROSS_QEMU} REQUIRED)

set(MORVEX_QEMU_GL_DRIVER "")
if(MORVEX_CROSS_TRIPLET STREQUAL "arm-linux-gnueabihf")
  # Under qemu-arm, llvmpipe's linear texture sampling reads texel (0, 0)
  # everywhere; softpipe samples correctly.
  set(MORVEX_QEMU_GL_DRIVER softpipe)

  # qemu-arm's fault with mremap shrinking in place is kept away by a small
  # library that the sysroot's dynamic loader preloads into every emulated
  # program (cmake/qemu/mremap_shrink.c says how).  The loader reads the
  # sysroot's /etc/ld.so.preload; this machine's programs never see it.
  set(shim_dir ${CMAKE_SYSROOT}/usr/local/lib)
  set(shim ${shim_dir}/qemu-mremap-shrink.so)
  file(MAKE_DIRECTORY ${shim_dir})
  execute_process(
    COMMAND ${CMAKE_C_COMPILER} --sysroot=${CMAKE_SYSROOT} -shared -fPIC -O2 -Wall -Werror
            -o ${shim} ${CMAKE_CURRENT_LIST_DIR}/qemu/mremap_shrink.c
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not build ${shim}: ${err}")
  endif()
  file(WRITE ${CMAKE_SYSROOT}/etc/ld.so.preload "/usr/local/lib/qemu-mremap-shrink.so\n")
endif()

set(qemu_run ${CMAKE_BINARY_DIR}/qemu-run)
file(WRITE ${qemu_run}.new "#!/bin/sh
# Runs a ${MORVEX_CROSS_TRIPLET} program of this build under ${MORVEX_CROSS_QEMU}.
sysroot='${CMAKE_SYSROOT}'
lib=\"\$sysroot/usr/lib/${MORVEX_CROSS_TRIPLET}\"
# Mesa's EGL vendor file and DRI drivers are the sysroot's.
__EGL_VENDOR_LIBRARY_DIRS=\"\$sysroot/usr/share/glvnd/egl_vendor.d\"
LIBGL_DRIVERS_PATH=\"\$lib/dri\"
export __EGL_VENDOR_LIBRARY_DIRS LIBGL_DRIVERS_PATH
if [ -n '${MORVEX_QEMU_GL_DRIVER}' ] && [ -z \"\$GALLIUM_DRIVER\" ]; then
  GALLIUM_DRIVER='${MORVEX_QEMU_GL_DRIVER}'
  export GALLIUM_DRIVER
fi
exec '${MORVEX_QEMU}' -L \"\$sysroot\" \"\$@\"
")
file(CHMOD ${qemu_run}.new FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${qemu_run}.new ${qemu_run})

set(morvex_qemu ${CMAKE_BINARY_DIR}/morvex-qemu)
file(WRITE ${morvex_qemu}.new "#!/bin/sh
# Runs this build's morvex under ${MORVEX_CROSS_QEMU}: morvex-qemu [options] [script [args]]
exec '${qemu_run}' '${CMAKE_BINARY_DIR}/morvex' \"\$@\"
")
file(CHMOD ${morvex_qemu}.new FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${morvex_qemu}.new ${morvex_qemu})

set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_run})
