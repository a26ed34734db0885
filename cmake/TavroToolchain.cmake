# Compiler cache, linker and warnings shared by every target.

find_program(TAVRO_CCACHE ccache)
if(TAVRO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The base dir makes paths inside the tree relative, so a clone in another
  # folder hits the same cache entries.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime ${TAVRO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(TAVRO_MOLD mold)
if(TAVRO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Paths recorded in objects are relative to the tree, which keeps cache hits
# across clones even with debug information.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(TAVRO_DEBUG_BUILD=1)
endif()
