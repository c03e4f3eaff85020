# Third-party libraries from Debian's packages (scripts/install-deps.sh lists
# them), and the engine, built from Debian's source (luajit.cmake).
find_package(PkgConfig REQUIRED)
# The toolchain's own objcopy edits the binding archives below: a cross
# build's archives are in the target's object format, which this machine's
# objcopy does not read.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "the toolchain has no objcopy (set CMAKE_OBJCOPY)")
endif()

include(luajit)

# morvex_import_archive(<target> <archive file name>
#                       [LOCALIZE symbol...] [REDEFINE old=new...] [LIBS lib...])
#
# Imports a static archive.  Debian builds the Lua binding archives against
# the reference Lua, so some carry their own copies of Lua API helpers that
# LuaJIT also defines, or share an open function's name with LuaJIT.  Such
# symbols are made local to (or renamed in) a private copy of the archive,
# made once at configure time.
function(morvex_import_archive target file)
  cmake_parse_arguments(A "" "" "LOCALIZE;REDEFINE;LIBS" ${ARGN})
  find_library(_path_${target} NAMES ${file} REQUIRED)
  set(path ${_path_${target}})
  if(A_LOCALIZE OR A_REDEFINE)
    set(copy ${CMAKE_BINARY_DIR}/deps/${file})
    set(args)
    foreach(sym IN LISTS A_LOCALIZE)
      list(APPEND args --localize-symbol=${sym})
    endforeach()
    foreach(pair IN LISTS A_REDEFINE)
      list(APPEND args --redefine-sym=${pair})
    endforeach()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/deps)
    # An objcopy that cannot read the archive says so and may still exit
    # with 0, leaving the symbols as they were: anything it says is fatal.
    file(REMOVE ${copy})
    execute_process(COMMAND ${CMAKE_OBJCOPY} ${args} ${path} ${copy}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "" OR NOT EXISTS ${copy})
      message(FATAL_ERROR "${CMAKE_OBJCOPY} could not rewrite ${path}: ${out}${err}")
    endif()
    set(path ${copy})
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${path}
    INTERFACE_LINK_LIBRARIES "${A_LIBS}")
endfunction()

set(LUA51_INCLUDE_DIR /usr/include/lua5.1)

morvex_import_archive(dep::bitop liblua5.1-bitop.a REDEFINE luaopen_bit=luaopen_bitop)
morvex_import_archive(dep::lfs liblua5.1-filesystem.a)
morvex_import_archive(dep::socket liblua5.1-socket.a)
morvex_import_archive(dep::mime liblua5.1-mime.a
  LOCALIZE luasocket_setfuncs luasocket_testudata)
morvex_import_archive(dep::posix liblua5.1-posix.a
  LOCALIZE luaL_fileresult luaL_setfuncs luaL_setmetatable luaL_testudata
           luaL_traceback lua_copy lua_tointegerx lua_tonumberx)

pkg_check_modules(ZZIP REQUIRED zziplib)
pkg_check_modules(ZLIB REQUIRED zlib)
morvex_import_archive(dep::libz libz.a)
morvex_import_archive(dep::libzzip libzzip.a LIBS dep::libz)
morvex_import_archive(dep::zip liblua5.1-zip.a LIBS dep::libzzip)
morvex_import_archive(dep::zlib liblua5.1-zlib.a LIBS dep::libz)

# OpenGL ES 2.0: Mesa through the vendor-neutral dispatch library, or the
# Pi's legacy host library's own.  Only the headers are used at build time;
# the library is opened on first use (native/common/gl_sonames.h).
if(MORVEX_VIDEOCORE_HOST)
  add_library(dep_glesv2 INTERFACE)
  target_include_directories(dep_glesv2 INTERFACE ${MORVEX_VC_ROOT}/include)
  target_link_libraries(dep_glesv2 INTERFACE ${MORVEX_VC_ROOT}/lib/libbrcmGLESv2.so)
  add_library(dep::glesv2 ALIAS dep_glesv2)
else()
  pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET GLOBAL glesv2)
  add_library(dep::glesv2 ALIAS PkgConfig::GLESV2)
endif()

# Sound: OpenAL Soft, and libogg/libvorbis for the stream decoder
# (libvorbisfile only for the tests' reference decode).
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET GLOBAL openal)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET GLOBAL ogg)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET GLOBAL vorbis)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET GLOBAL vorbisfile)

# Speech: flite with the cmu_us_slt voice, the cmulex lexicon and the
# usenglish front end.
foreach(lib flite flite_usenglish flite_cmulex flite_cmu_us_slt)
  find_library(${lib}_PATH NAMES ${lib} REQUIRED)
endforeach()
add_library(dep::flite INTERFACE IMPORTED GLOBAL)
set_target_properties(dep::flite PROPERTIES INTERFACE_LINK_LIBRARIES
  "${flite_cmu_us_slt_PATH};${flite_usenglish_PATH};${flite_cmulex_PATH};${flite_PATH};m")

# PNG and JPEG files for the image library.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET GLOBAL libpng16)
add_library(dep::png ALIAS PkgConfig::LIBPNG)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
add_library(dep::jpeg ALIAS PkgConfig::LIBJPEG)

# Fonts: FreeType 2.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
