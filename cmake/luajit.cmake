# The engine: LuaJIT from Debian 13's source package, fetched once into a
# cache folder outside the build folders (scripts/luajit-source.sh) and
# built here, for this build's target and with its C compiler, as a static
# library and the bare `luajit` interpreter beside it (the start-up
# benchmark's peer).  It is built as Debian builds it (amalgamated, paths
# under /usr), without this build's compile options: the sanitizer builds
# instrument the project's code, not the engine's.
#
# Defines dep::luajit and MORVEX_LUAJIT_EXECUTABLE.

set(MORVEX_LUAJIT_CACHE ${CMAKE_SOURCE_DIR}/.cache/luajit CACHE PATH
    "Where the engine's fetched source is kept between builds")

execute_process(
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/luajit-source.sh ${MORVEX_LUAJIT_CACHE}
  OUTPUT_VARIABLE luajit_source OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${luajit_source}/src/luajit_rolling.h)
  message(FATAL_ERROR "the engine's source could not be had (scripts/luajit-source.sh)")
endif()

# Mends of our own to the engine's source, applied in the order of their
# names; each file's header says what it mends and why.
file(GLOB luajit_patches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/luajit-patches/*.patch)
list(SORT luajit_patches)
find_program(MORVEX_PATCH patch REQUIRED)

# LuaJIT builds in its own tree: every build folder works on a copy, with
# the mends applied.  The copy is made again when the source or a mend
# changes.
set(luajit_tree ${CMAKE_BINARY_DIR}/luajit)
set(luajit_copied ${luajit_tree}/.copied-from)
set(want_copied ${luajit_source})
foreach(patch IN LISTS luajit_patches)
  file(SHA256 ${patch} hash)
  get_filename_component(patch_name ${patch} NAME)
  string(APPEND want_copied "\n${patch_name} ${hash}")
endforeach()
set(copied "")
if(EXISTS ${luajit_copied})
  file(READ ${luajit_copied} copied)
endif()
if(NOT copied STREQUAL want_copied)
  file(REMOVE_RECURSE ${luajit_tree})
  file(COPY ${luajit_source}/ DESTINATION ${luajit_tree})
  # No fuzz and no reversed patches: a mend that does not fit the source
  # exactly (another version, or one that has the mend already) stops the
  # build, to be looked at again.
  foreach(patch IN LISTS luajit_patches)
    execute_process(
      COMMAND ${MORVEX_PATCH} -p1 --fuzz=0 --forward --batch --no-backup-if-mismatch
              -d ${luajit_tree} -i ${patch}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      file(REMOVE_RECURSE ${luajit_tree})
      message(FATAL_ERROR "the engine's source (${luajit_source}) does not take "
        "the mend ${patch} as it stands:\n${out}")
    endif()
  endforeach()
  file(WRITE ${luajit_copied} "${want_copied}")
endif()

# The headers are there before the engine is built, so that the project's
# code compiles while it is: luajit.h is made from luajit_rolling.h as the
# engine's build makes it outside a git checkout.
set(luajit_include ${CMAKE_BINARY_DIR}/luajit-include)
file(MAKE_DIRECTORY ${luajit_include})
foreach(header lua.h luaconf.h lualib.h lauxlib.h lua.hpp)
  file(COPY_FILE ${luajit_tree}/src/${header} ${luajit_include}/${header} ONLY_IF_DIFFERENT)
endforeach()
file(READ ${luajit_tree}/.relver relver)
string(STRIP "${relver}" relver)
file(READ ${luajit_tree}/src/luajit_rolling.h text)
string(REGEX REPLACE "#error[^\n]*\n" "" text "${text}")
string(REPLACE "ROLLING" "${relver}" text "${text}")
file(WRITE ${luajit_include}/luajit.h.new "${text}")
file(COPY_FILE ${luajit_include}/luajit.h.new ${luajit_include}/luajit.h ONLY_IF_DIFFERENT)
file(REMOVE ${luajit_include}/luajit.h.new)

# The engine's build runs programs of its own (minilua, buildvm) that must
# have the target's pointer size: a 32-bit target built on a 64-bit machine
# needs 32-bit host programs, which the i686 cross compiler makes.  Where
# this machine's kernel cannot run them, the emulator does.
set(host_cc ${CMAKE_C_COMPILER})
set(host_run "")
if(CMAKE_CROSSCOMPILING)
  set(host_cc cc)
  cmake_host_system_information(RESULT host_64 QUERY IS_64BIT)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND host_64)
    set(MORVEX_LUAJIT_HOST_CC32 "i686-linux-gnu-gcc -static" CACHE STRING
        "Compiler of the 32-bit programs that build the engine for a 32-bit target")
    set(host_cc ${MORVEX_LUAJIT_HOST_CC32})
    set(probe ${CMAKE_BINARY_DIR}/luajit-host-probe)
    file(WRITE ${probe}.c "int main(void) { return sizeof(void *) == 4 ? 0 : 1; }\n")
    separate_arguments(host_cc_words UNIX_COMMAND "${host_cc}")
    execute_process(COMMAND ${host_cc_words} -o ${probe} ${probe}.c
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the 32-bit host compiler '${host_cc}' does not work "
        "(scripts/install-deps.sh installs gcc-i686-linux-gnu): ${err}")
    endif()
    execute_process(COMMAND ${probe} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      find_program(MORVEX_QEMU_I386 qemu-i386 REQUIRED)
      set(host_run ${MORVEX_QEMU_I386})
    endif()
    file(REMOVE ${probe} ${probe}.c)
  endif()
endif()

set(luajit_make_args
  amalg BUILDMODE=static PREFIX=/usr MULTILIB=lib/${CMAKE_LIBRARY_ARCHITECTURE}
  "CC=${CMAKE_C_COMPILER}" "HOST_CC=${host_cc}" "TARGET_AR=${CMAKE_AR} rcus"
  CFLAGS= LDFLAGS=)
if(CMAKE_CROSSCOMPILING)
  list(APPEND luajit_make_args TARGET_SYS=Linux "TARGET_FLAGS=--sysroot=${CMAKE_SYSROOT}")
endif()
if(host_run)
  list(APPEND luajit_make_args "MINILUA_X=${host_run} host/minilua"
       "BUILDVM_X=${host_run} host/buildvm")
endif()

find_program(MORVEX_MAKE NAMES gmake make REQUIRED)
# Most of the engine is one amalgamated file: more than four jobs gain
# nothing and crowd a shared machine.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores GREATER 4)
  set(cores 4)
endif()
set(luajit_lib ${luajit_tree}/src/libluajit.a)
set(MORVEX_LUAJIT_EXECUTABLE ${luajit_tree}/src/luajit CACHE INTERNAL "")
add_custom_command(
  OUTPUT ${luajit_lib} ${MORVEX_LUAJIT_EXECUTABLE}
  COMMAND ${MORVEX_MAKE} -C ${luajit_tree}/src -j${cores} --no-print-directory ${luajit_make_args}
  DEPENDS ${luajit_copied}
  COMMENT "Building the engine, LuaJIT 2.1.${relver}"
  VERBATIM)
add_custom_target(luajit_engine ALL DEPENDS ${luajit_lib} ${MORVEX_LUAJIT_EXECUTABLE})

add_library(dep::luajit STATIC IMPORTED GLOBAL)
set_target_properties(dep::luajit PROPERTIES
  IMPORTED_LOCATION ${luajit_lib}
  INTERFACE_INCLUDE_DIRECTORIES ${luajit_include}
  INTERFACE_LINK_LIBRARIES "m;dl")
# Ninja builds the library first for whatever links it, without holding
# back the compiling; other generators need the targets ordered.
if(NOT CMAKE_GENERATOR MATCHES "Ninja")
  add_dependencies(dep::luajit luajit_engine)
endif()
