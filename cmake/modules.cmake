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
