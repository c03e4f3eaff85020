# Helpers shared by every native module, the host and the tests.

set(MORVEX_COMMON_DIR ${CMAKE_SOURCE_DIR}/native/common)

# morvex_native_module(<name> SOURCES src... [LIBS lib...] [INCLUDES dir...])
#
# Builds native module <name> as a static library with the Lua headers and
# native/common on its include path, and records it so the host links it.
# The module's open function is entered in host/registry.cpp.
function(morvex_native_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(target mod_${name})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${MORVEX_COMMON_DIR} ${M_INCLUDES})
  target_link_libraries(${target} PUBLIC morvex_common dep::luajit ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY MORVEX_NATIVE_TARGETS ${target})
endfunction()

# morvex_library(<target> SOURCES src... [LIBS lib...] [INCLUDES dir...])
#
# A plain C++ library with no Lua in it (the image library, file readers),
# which bindings and native tests link.
function(morvex_library target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${target} STATIC ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${M_INCLUDES})
  target_link_libraries(${target} PUBLIC ${M_LIBS})
endfunction()

# morvex_gtest(<name> SOURCES src... [LIBS lib...])
#
# A GoogleTest program of native tests, run by ctest as native.<name>.
function(morvex_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  add_test(NAME native.${name} COMMAND ${name})
  set_tests_properties(native.${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "MORVEX_SRC=${CMAKE_SOURCE_DIR};MORVEX_BUILD=${CMAKE_BINARY_DIR}")
endfunction()

# morvex_fuzz(<name> SOURCES src... [LIBS lib...] [CORPUS dir])
#
# A libFuzzer target.  With -DMORVEX_FUZZ=ON (and clang) it is built as
# fuzz_<name> and run by ctest as fuzz.<name> for MORVEX_FUZZ_SECONDS seconds
# from its corpus.  Otherwise the same entry point is built as replay_<name>
# and ctest runs it once over every file of the seed corpus (replay.<name>),
# so inputs the fuzzers found stay tested in the plain and sanitizer suites.
function(morvex_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT MORVEX_FUZZ)
    if(F_CORPUS)
      add_executable(replay_${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/lib/fuzz_replay.cpp)
      target_link_libraries(replay_${name} PRIVATE ${F_LIBS})
      add_test(NAME replay.${name} COMMAND replay_${name} ${F_CORPUS})
      set_tests_properties(replay.${name} PROPERTIES TIMEOUT 300)
    endif()
    return()
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_all fuzz_${name})
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  set(seed_dirs)
  if(F_CORPUS)
    set(seed_dirs ${F_CORPUS})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND fuzz_${name} -max_total_time=${MORVEX_FUZZ_SECONDS}
                   -rss_limit_mb=2048 -timeout=10 ${work}/corpus ${seed_dirs}
           WORKING_DIRECTORY ${work})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz
    TIMEOUT 600 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

# morvex_headers(<target> <dependency>...)
#
# Gives <target> (and what links it) the include directories and compile
# flags of imported dependencies without linking them: their libraries are
# opened on first use through the forwarding files of native/common/lazy_lib.h.
function(morvex_headers target)
  foreach(dep IN LISTS ARGN)
    get_target_property(dirs ${dep} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(flags ${dep} INTERFACE_COMPILE_OPTIONS)
    if(dirs)
      target_include_directories(${target} PUBLIC ${dirs})
    endif()
    if(flags)
      target_compile_options(${target} PUBLIC ${flags})
    endif()
  endforeach()
endfunction()
