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

# The linker: LLVM's lld of the compiler's own version when it is installed
# (Debian 12's lld-19), since it links the same objects in a fraction of GNU
# ld's time; GNU ld otherwise. Only lld of the same version: Debian 12's
# default ld.lld is version 14, older than the objects clang 19 writes. Not
# mold: Debian 12's mold wrote, for some programs, a RELRO segment that starts
# a few bytes before a page it does not map, and the loader then refuses the
# program ("cannot apply additional memory protection after relocation").
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  string(REGEX MATCH "^[0-9]+" _clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(TAVRO_LLD NAMES ld.lld-${_clang_major} ld.lld HINTS /usr/lib/llvm-${_clang_major}/bin
               DOC "lld of the compiler's version (GNU ld links when there is none)")
  if(TAVRO_LLD)
    execute_process(COMMAND ${TAVRO_LLD} --version OUTPUT_VARIABLE _lld_version ERROR_QUIET)
    if(_lld_version MATCHES "LLD ${_clang_major}\\.")
      # One thread: the build runs links side by side, and lld's own threads
      # cost CPU time (65 links: 38.6 s of CPU on one thread, 44.8 s on all).
      add_link_options(--ld-path=${TAVRO_LLD} LINKER:--threads=1)
      message(STATUS "Linking with ${TAVRO_LLD}")
    else()
      message(STATUS "Linking with GNU ld: ${TAVRO_LLD} is not of clang ${_clang_major} (install lld-${_clang_major})")
      # Looked for again on the next configure, which then finds one installed since.
      unset(TAVRO_LLD CACHE)
    endif()
  endif()
endif()

# Precompiled headers under clang, in a form the compiler cache can hash: no
# build time inside the header, and the header named with a plain -include
# (clang finds "<header>.pch" beside it by itself), where CMake's own form
# passes the .pch through -Xclang and ccache then cannot preprocess the unit.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

# No function of no bytes. A coroutine that never suspends gets a resume
# part whose body is unreachable, which clang emits as an empty function with
# an unwind entry covering nothing; once the linker places another function
# right after it, the unwinder's table has two entries for that address and
# may pick the empty one, so an exception thrown through the next function
# finds no handler and the process ends (scripts/check_unwind_tables.py,
# test unwind_tables). A trap instruction gives every such body two bytes.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-mllvm -trap-unreachable")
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
