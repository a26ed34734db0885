# Compiler cache, linker and warnings shared by every target.

find_program(TAVRO_CCACHE ccache)
if(TAVRO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The base dir makes paths inside the tree relative, so a clone in another
  # folder hits the same cache entries.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_PCH_EXTSUM=true ${TAVRO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# The sanitizers' symbolizer, matching the compiler.
find_program(TAVRO_LLVM_SYMBOLIZER NAMES llvm-symbolizer-19 llvm-symbolizer)

# The system linker (GNU ld). Debian 12's mold wrote, for some programs, a
# RELRO segment that starts a few bytes before a page it does not map, and the
# loader then refuses the program ("cannot apply additional memory protection
# after relocation").

# Precompiled headers under clang, in a form the compiler cache can hash: no
# build time inside the header, and the header named with a plain -include
# (clang finds "<header>.pch" beside it by itself), where CMake's own form
# passes the .pch through -Xclang and ccache then cannot preprocess the unit.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Paths recorded in objects are relative to the tree, which keeps cache hits
# across clones even with debug information.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(TAVRO_DEBUG_BUILD=1)
endif()

# Boost 1.81's beast::ssl_stream declares async_teardown as a friend with a
# constrained template parameter and defines it again outside the class;
# clang takes the two for different overloads and a WebSocket over TLS does
# not compile ("call to 'async_teardown' is ambiguous"). Without Asio's
# concept constraints both are plain templates again.
add_compile_definitions(BOOST_ASIO_DISABLE_CONCEPTS)
