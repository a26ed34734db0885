# Helpers that every module folder uses.
#
#   tavro_app_module(<name> SOURCES ... [LIBS ...])
#       A static library that becomes part of App (libtavro_app.so, and of
#       libtavro_app_open.so that tests link).
#   tavro_native_module(<name> SOURCES ... [LIBS ...])
#       A static library without Qt that becomes part of libtavro_player_p2p.so.
#   tavro_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|ui] [QT] [TIMEOUT s] [ALONE])
#       A GoogleTest program registered with CTest. QT tests get a Qt application
#       and the offscreen platform; plain tests have a bare main. Unit,
#       window and integration tests share their folder's program of their
#       kind (see "Folder programs" below) unless ALONE.
#   tavro_qml_test(<name> SOURCES ... QML_DIR <dir> [LIBS ...] [LABELS ...] [TIMEOUT s])
#       A Qt Quick Test program: SOURCES hold the QUICK_TEST_MAIN_WITH_SETUP
#       main; it runs every tst_*.qml file in QML_DIR (relative to the folder).
#   tavro_add_subdirectories()
#       Adds every direct sub-folder that has a CMakeLists.txt, in name order.
#   tavro_app_qml(<file.qml> ...)
#       QML files of App's module "Tavro.App", from any folder under
#       player/presentation. Their resource path is their path relative to the
#       calling folder ("qrc:/qt/qml/Tavro/App/<that path>"), so a folder's
#       top-level files sit beside Main.qml and see each other's types.

function(tavro_add_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()

function(tavro_app_qml)
  foreach(_file IN LISTS ARGN)
    get_filename_component(_abs ${_file} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY TAVRO_APP_QML_FILES "${_abs}|${_file}")
  endforeach()
endfunction()

# Called once by player/presentation after its sub-folders: adds every file
# given to tavro_app_qml() to the module of `target`.
function(tavro_finish_app_qml target)
  get_property(_entries GLOBAL PROPERTY TAVRO_APP_QML_FILES)
  set(_files)
  foreach(_entry IN LISTS _entries)
    string(REPLACE "|" ";" _pair "${_entry}")
    list(GET _pair 0 _abs)
    list(GET _pair 1 _alias)
    set_source_files_properties(${_abs} PROPERTIES QT_RESOURCE_ALIAS ${_alias})
    list(APPEND _files ${_abs})
  endforeach()
  if(_files)
    qt_target_qml_sources(${target} QML_FILES ${_files})
  endif()
endfunction()

# Precompiled headers. Three sets (cmake/pch/*.h), one per kind of compile
# that clang lets share a header: App's static modules (PIC), the native
# library's modules (PIC, hidden visibility) and the programs (PIE). Each set
# is compiled once by a small target of its own and reused by every target of
# its kind. Turned off with -DTAVRO_PCH=OFF.
option(TAVRO_PCH "Compile with precompiled headers" ON)

function(tavro_define_pch_targets)
  if(NOT TAVRO_PCH)
    return()
  endif()
  set(_dir ${CMAKE_SOURCE_DIR}/cmake/pch)
  # The headers are compiled outside the compiler cache, by a launcher that
  # writes the path-free checksum the cache hashes for them (pch_compile.py).
  set(_launcher ${Python3_EXECUTABLE} ${_dir}/pch_compile.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_library(tavro_pch_app STATIC ${_dir}/pch_unit.cpp)
  target_include_directories(tavro_pch_app PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(tavro_pch_app PRIVATE QT_NO_KEYWORDS)
  target_link_libraries(tavro_pch_app PRIVATE Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick QCoro6::Core)
  target_precompile_headers(tavro_pch_app PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<cmake/pch/app.h>>")
  set_target_properties(tavro_pch_app PROPERTIES CXX_COMPILER_LAUNCHER "${_launcher}")

  add_library(tavro_pch_native STATIC ${_dir}/pch_unit.cpp)
  target_include_directories(tavro_pch_native PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(tavro_pch_native PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_precompile_headers(tavro_pch_native PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<cmake/pch/native.h>>")
  set_target_properties(tavro_pch_native PROPERTIES CXX_COMPILER_LAUNCHER "${_launcher}")

  if(TAVRO_BUILD_TESTS)
    add_executable(tavro_pch_program ${_dir}/pch_main.cpp)
    target_include_directories(tavro_pch_program PRIVATE ${CMAKE_SOURCE_DIR})
    # QT_NO_VERSION_TAGGING: the header must not make every program refer to
    # Qt's version tag, since programs of the native library link no Qt.
    target_compile_definitions(tavro_pch_program PRIVATE QT_NO_KEYWORDS QT_NO_VERSION_TAGGING)
    # Qt Test's include folders without its definitions: it defines the
    # calling folder's path (QT_TESTCASE_BUILDDIR), which differs per program
    # and would make the header unusable anywhere else.
    target_include_directories(tavro_pch_program PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(tavro_pch_program PRIVATE Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick
                          QCoro6::Core GTest::gtest GTest::gmock)
    target_precompile_headers(tavro_pch_program PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<cmake/pch/test.h>>")
    set_target_properties(tavro_pch_program PROPERTIES CXX_COMPILER_LAUNCHER "${_launcher}")
  endif()
endfunction()

# kind: app, native or program.
function(tavro_use_pch target kind)
  if(TAVRO_PCH AND TARGET tavro_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM tavro_pch_${kind})
    if(kind STREQUAL "program")
      # Qt makes its users position-independent (-fPIC); a program without
      # Qt must be too, or clang refuses the shared header.
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
  endif()
endfunction()

# Every target of the tree, its subfolders' included.
function(_tavro_targets_below dir result)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _tavro_targets_below(${_sub} _below)
    list(APPEND _targets ${_below})
  endforeach()
  set(${result} ${_targets} PARENT_SCOPE)
endfunction()

# The targets of the tree whose TYPE matches the expression.
function(_tavro_targets_of_type result regex)
  _tavro_targets_below(${CMAKE_SOURCE_DIR} _all)
  set(_kept)
  foreach(_target IN LISTS _all)
    get_target_property(_type ${_target} TYPE)
    if(_type MATCHES "${regex}")
      list(APPEND _kept ${_target})
    endif()
  endforeach()
  set(${result} ${_kept} PARENT_SCOPE)
endfunction()

# The targets made without the module and test functions get a shared header
# too: App's shared library (whose QML cache units include Qt's QML headers
# and compiled in 4 s each without it, 1 s with it), the QML modules' cache
# and resource objects, the hosts, and the fixtures and tools of the tests.
# Programs and everything under tests/ and bench/ take the programs' header,
# App's libraries App's. The native library's own libraries are left alone:
# hidden visibility (clang refuses a header built with other visibility), and
# App's header would make them refer to Qt's version tag.
function(tavro_pch_for_the_rest)
  if(NOT TAVRO_PCH)
    return()
  endif()
  _tavro_targets_below(${CMAKE_SOURCE_DIR} _targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR _target MATCHES "^tavro_pch_")
      continue()
    endif()
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(_off ${_target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(_visibility ${_target} CXX_VISIBILITY_PRESET)
    if(_own OR _reused OR _off OR _visibility STREQUAL "hidden")
      continue()
    endif()
    get_target_property(_dir ${_target} SOURCE_DIR)
    if(_type STREQUAL "EXECUTABLE" OR _dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
      tavro_use_pch(${_target} program)
    elseif(NOT _dir MATCHES "^${CMAKE_SOURCE_DIR}/native(/|$)")
      tavro_use_pch(${_target} app)
    endif()
  endforeach()
endfunction()

# Every function and every variable of App's code in a section of its own, so
# that App's link can lay out the code its start-up runs and the data it reads
# (the start-up's compiled QML documents, the meta-objects) together
# (player/presentation, app_startup_order.txt): App's modules, the QML
# modules' cache and resource objects, App's own objects and the shared header
# they are compiled with.
# Tests, benchmarks and the native library's code are compiled as before.
function(tavro_app_function_sections)
  _tavro_targets_of_type(_targets "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
  foreach(_target IN LISTS _targets)
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_visibility ${_target} CXX_VISIBILITY_PRESET)
    if(_dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench|native)(/|$)" OR _visibility STREQUAL "hidden")
      continue()
    endif()
    target_compile_options(${_target} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
endfunction()

# Whether a line of any of the files that exist matches the expression.
function(_tavro_any_file_matches result regex)
  set(${result} FALSE PARENT_SCOPE)
  foreach(_file IN LISTS ARGN)
    if(EXISTS ${_file} AND NOT IS_DIRECTORY ${_file})
      file(STRINGS ${_file} _hit REGEX "${regex}")
      if(_hit)
        set(${result} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# Whether any file moc reads for a target (its sources and the headers beside
# them) declares a meta-object.
function(_tavro_has_meta_objects target result)
  get_target_property(_sources ${target} SOURCES)
  set(_files)
  get_target_property(_dir ${target} SOURCE_DIR)
  foreach(_src IN LISTS _sources)
    if(_src MATCHES "^\\$<" OR NOT _src MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
      continue()
    endif()
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${_dir})
    get_filename_component(_parent ${_abs} DIRECTORY)
    get_filename_component(_base ${_abs} NAME_WE)
    list(APPEND _files ${_abs} ${_parent}/${_base}.h ${_parent}/${_base}_p.h ${_parent}/${_base}.hpp)
  endforeach()
  _tavro_any_file_matches(_meta "(Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA)" ${_files})
  set(${result} ${_meta} PARENT_SCOPE)
endfunction()

# moc runs only for targets that have something for it: a target without a
# meta-object paid one moc scan and one empty moc unit (three in four
# targets). QML modules keep it, their type registration reads its output.
function(tavro_moc_only_where_needed)
  _tavro_targets_of_type(_targets "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
  foreach(_target IN LISTS _targets)
    get_target_property(_automoc ${_target} AUTOMOC)
    get_target_property(_uri ${_target} QT_QML_MODULE_URI)
    get_target_property(_metatypes ${_target} INTERFACE_QT_META_TYPES_BUILD_FILE)
    if(NOT _automoc OR _uri OR _metatypes)
      continue()
    endif()
    _tavro_has_meta_objects(${_target} _meta)
    if(NOT _meta)
      set_target_properties(${_target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()

# Unity batches. The C++ sources of a module are compiled in
# batches of up to TAVRO_UNITY_BATCH files: one generated unit per batch that
# includes them, so the headers they share are read and their templates
# instantiated and optimised once per batch instead of once per file. The
# units name the files by their path in the tree (never an absolute path), so
# clones and worktrees share the compiler cache's objects. A source that
# includes its own moc output stays on its own, as does one with the source
# property SKIP_UNITY_BUILD_INCLUSION. Turned off with -DTAVRO_UNITY=OFF.
option(TAVRO_UNITY "Compile sources in unity batches" ON)
set(TAVRO_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# The moc output of a source's own header (foo.h beside foo.cpp), named by
# its path in the tree, when the header declares a meta-object. A batch
# includes it after the source: moc then finds the header through the tree's
# include folder and writes moc_foo.cpp where the unit finds it, and the
# header's declarations, already read for the batch, are not read again in
# the target's separate moc unit (a screen module's took 36 s of CPU).
function(_tavro_moc_of source result)
  set(${result} "" PARENT_SCOPE)
  get_filename_component(_dir ${source} DIRECTORY)
  get_filename_component(_base ${source} NAME_WE)
  set(_header ${_dir}/${_base}.h)
  if(NOT EXISTS ${_header})
    return()
  endif()
  file(STRINGS ${_header} _meta REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_GADGET_EXPORT|Q_NAMESPACE|Q_NAMESPACE_EXPORT)([ \t(]|$)")
  if(_meta)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
    set(${result} "${_rel}/moc_${_base}.cpp" PARENT_SCOPE)
  endif()
endfunction()

function(tavro_unity target)
  if(NOT TAVRO_UNITY)
    return()
  endif()
  get_target_property(_sources ${target} SOURCES)
  set(_candidates)
  foreach(_src IN LISTS _sources)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(FIND "${_abs}" "${CMAKE_BINARY_DIR}/" _in_build)
    string(FIND "${_abs}" "${CMAKE_SOURCE_DIR}/" _in_tree)
    if(NOT _in_build EQUAL -1 OR NOT _in_tree EQUAL 0 OR NOT EXISTS ${_abs})
      continue()
    endif()
    get_source_file_property(_skip ${_abs} SKIP_UNITY_BUILD_INCLUSION)
    if(_skip)
      continue()
    endif()
    file(STRINGS ${_abs} _own_moc REGEX "^#include [\"<](moc_)?[A-Za-z0-9_]+\\.(moc|cpp)[\">]")
    if(_own_moc)
      continue()
    endif()
    list(APPEND _candidates ${_abs})
  endforeach()
  list(LENGTH _candidates _count)
  if(_count LESS 2)
    return()
  endif()
  set(_index 0)
  set(_batch)
  set(_units)
  list(APPEND _candidates "<end>")
  foreach(_abs IN LISTS _candidates)
    if(NOT _abs STREQUAL "<end>")
      list(APPEND _batch ${_abs})
    endif()
    list(LENGTH _batch _size)
    if((_abs STREQUAL "<end>" AND _size GREATER 0) OR _size EQUAL TAVRO_UNITY_BATCH)
      if(_size EQUAL 1)
        set(_batch)
        continue()
      endif()
      # Written at the end of configuration (tavro_write_unity_units),
      # when it is known whether the target is a QML module.
      set(_unit ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/unity_${_index}.cpp)
      set_property(TARGET ${target} PROPERTY TAVRO_UNITY_MEMBERS_${_index} "${_batch}")
      set_source_files_properties(${_batch} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND _units ${_unit})
      math(EXPR _index "${_index} + 1")
      set(_batch)
    endif()
  endforeach()
  if(_units)
    target_sources(${target} PRIVATE ${_units})
    set_property(TARGET ${target} PROPERTY TAVRO_UNITY_UNITS "${_units}")
    set_property(GLOBAL APPEND PROPERTY TAVRO_UNITY_TARGETS ${target})
  endif()
endfunction()

# Writes the batches tavro_unity made. A QML module's batches leave its moc
# output alone: its type registration reads the list of moc's outputs, and
# CMake lists a header moc'd through an include there twice, once under a
# name it never writes.
function(tavro_write_unity_units)
  get_property(_targets GLOBAL PROPERTY TAVRO_UNITY_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_units ${_target} TAVRO_UNITY_UNITS)
    get_target_property(_uri ${_target} QT_QML_MODULE_URI)
    get_target_property(_automoc ${_target} AUTOMOC)
    set(_index 0)
    foreach(_unit IN LISTS _units)
      get_target_property(_batch ${_target} TAVRO_UNITY_MEMBERS_${_index})
      set(_content "// Generated: one unity batch of ${_target}.\n")
      foreach(_member IN LISTS _batch)
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_member})
        string(APPEND _content "#include \"${_rel}\"\n")
        if(_automoc AND NOT _uri)
          _tavro_moc_of(${_member} _moc)
          if(_moc)
            string(APPEND _content "#include \"${_moc}\"\n")
          endif()
        endif()
      endforeach()
      file(CONFIGURE OUTPUT ${_unit} CONTENT "${_content}" @ONLY)
      math(EXPR _index "${_index} + 1")
    endforeach()
  endforeach()
endfunction()

function(_tavro_module kind name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_LIBS} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ${kind} ${name})
endfunction()

function(tavro_app_module name)
  _tavro_module(TAVRO_APP_MODULES ${name} ${ARGN})
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  tavro_use_pch(${name} app)
  tavro_unity(${name})
endfunction()

# The views of a module that are loaded by their resource path (files of one
# folder see each other; the C++ types come from the module's own import),
# compiled ahead as a QML module's are: without it each view was compiled
# from its source the first time it was shown, and written to the disk cache.
# The QML module exists for that alone; nothing imports it.
#
#   tavro_folder_views(tavro_backup_screens PREFIX /tavro/backup URI Tavro.BackupViews
#     FILES BackupSection.qml ...)
function(tavro_folder_views name)
  cmake_parse_arguments(V "" "PREFIX;URI" "FILES" ${ARGN})
  string(REPLACE "." "/" _path "${V_URI}")
  qt_add_qml_module(${name}
    URI ${V_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${_path}
    NO_PLUGIN)
  qt_target_qml_sources(${name}
    PREFIX ${V_PREFIX}
    NO_QMLDIR_TYPES
    QML_FILES ${V_FILES})
endfunction()

function(tavro_native_module name)
  _tavro_module(TAVRO_NATIVE_MODULES ${name} ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  tavro_use_pch(${name} native)
  tavro_unity(${name})
endfunction()

# Folder programs. The unit tests of a folder (label unit, no ALONE) are
# compiled into one program per folder and kind, <folder path>_tests (Qt
# main) or <folder path>_plain_tests (bare main); its window tests (label ui)
# into <folder path>_ui_tests, so a unit test never loads what only the
# window tests link; its integration tests into
# <folder path>_integration_tests (the servers a test starts belong to its
# own fixture, so sharing a program changes nothing for them; the 17
# integration sources of three folders took 281 s of CPU one by one and
# 134 s in their folders' batches). CTest still names one test per
# tavro_test() call: it runs the folder's program with
# --tavro_sources=<that call's .cpp files>, and only the tests written in them
# run (tests/support/test_selection.h); a test that runs its program again
# with a filter (self_run.h and the keyring and X server runs built on it,
# namespace_run.h) passes the option on, so the child runs the same files. A
# custom target of the test's name builds the program, so `--target <name>`
# keeps working. A test given ALONE keeps a program of its own: one whose
# target the folder changes after the call (compile definitions, options,
# resources, a generator expression naming its file), or one that links
# App's library as a whole where the folder's program links App's modules. Turned off with -DTAVRO_GROUP_TESTS=OFF. The folder
# programs compile in unity batches (tavro_unity), so names at file scope
# must differ between the test sources of a folder; a folder whose sources
# cannot share a unit sets TAVRO_TEST_UNITY OFF before its first test.
option(TAVRO_GROUP_TESTS "Compile each folder's unit, window and integration tests into one program per kind" ON)
set(TAVRO_TEST_UNITY ON)

function(_tavro_folder_test name kind qt labels timeout environment)
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _program "${_folder}${kind}")
  if(qt)
    set(_program ${_program}_tests)
  else()
    set(_program ${_program}_plain_tests)
  endif()
  if(NOT TARGET ${_program})
    add_executable(${_program})
    target_include_directories(${_program} PRIVATE ${CMAKE_SOURCE_DIR})
    if(qt)
      target_link_libraries(${_program} PRIVATE tavro_test_support_qt)
    else()
      target_link_libraries(${_program} PRIVATE tavro_test_support)
    endif()
    tavro_use_pch(${_program} program)
    if(TAVRO_TEST_UNITY)
      # Batched once the folder has added all its tests.
      cmake_language(EVAL CODE "cmake_language(DEFER CALL tavro_unity [[${_program}]])")
    endif()
  endif()
  cmake_parse_arguments(G "" "" "SOURCES;LIBS" ${ARGN})
  target_sources(${_program} PRIVATE ${G_SOURCES})
  # Only the libraries the program does not link yet: naming one again would
  # move a shared library (CMake keeps its last mention) behind static ones
  # that hold copies of its code, and the program would then carry a second
  # copy of that code (a second QML type registration, for one).
  get_target_property(_linked ${_program} LINK_LIBRARIES)
  set(_new_libs)
  foreach(_lib IN LISTS G_LIBS)
    if(NOT _lib IN_LIST _linked AND NOT _lib IN_LIST _new_libs)
      list(APPEND _new_libs ${_lib})
    endif()
  endforeach()
  target_link_libraries(${_program} PRIVATE ${_new_libs})
  set(_selected)
  foreach(_src IN LISTS G_SOURCES)
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(_abs MATCHES "\\.cpp$")
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_abs})
      list(APPEND _selected ${_rel})
    endif()
  endforeach()
  list(JOIN _selected "," _selected)
  add_custom_target(${name})
  add_dependencies(${name} ${_program})
  # What the folder's CMakeLists.txt later adds to the test's target (tools
  # and libraries the test starts or loads) is passed on to the program at
  # the end of configuration (tavro_forward_test_dependencies).
  set_property(TARGET ${name} PROPERTY TAVRO_TEST_PROGRAM ${_program})
  set_property(GLOBAL APPEND PROPERTY TAVRO_FOLDER_TESTS ${name})
  tavro_register_test_of(${name} ${_program} "${labels}" "${timeout}" "${environment}" --tavro_sources=${_selected})
endfunction()

# A test in a folder program is a custom target of its name that builds the
# program; `add_dependencies(<test name> <tool>)` then names what the test
# starts or loads. The program itself gets those dependencies, so that building
# the program (as `cmake --build --target <program>` or a tool that builds it
# does) builds them as well.
function(tavro_forward_test_dependencies)
  get_property(_tests GLOBAL PROPERTY TAVRO_FOLDER_TESTS)
  foreach(_test IN LISTS _tests)
    get_target_property(_program ${_test} TAVRO_TEST_PROGRAM)
    get_target_property(_deps ${_test} MANUALLY_ADDED_DEPENDENCIES)
    list(REMOVE_ITEM _deps ${_program})
    if(_deps)
      add_dependencies(${_program} ${_deps})
    endif()
  endforeach()
endfunction()

function(tavro_test name)
  if(NOT TAVRO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;ALONE" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  # Unit tests share the folder's program, window tests (label ui) the
  # folder's window-test program, integration tests its integration program.
  set(_kind)
  if(NOT T_LABELS OR T_LABELS STREQUAL "unit")
    set(_kind "<unit>")
  elseif("ui" IN_LIST T_LABELS)
    set(_kind "_ui")
  elseif("integration" IN_LIST T_LABELS)
    set(_kind "_integration")
  endif()
  if(TAVRO_GROUP_TESTS AND NOT T_ALONE AND _kind)
    if(_kind STREQUAL "<unit>")
      set(_kind "")
    endif()
    _tavro_folder_test(${name} "${_kind}" "${T_QT}" "${T_LABELS}" "${T_TIMEOUT}" "${T_ENVIRONMENT}"
      SOURCES ${T_SOURCES} LIBS ${T_LIBS})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(T_QT)
    target_link_libraries(${name} PRIVATE tavro_test_support_qt ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE tavro_test_support ${T_LIBS})
  endif()
  tavro_use_pch(${name} program)
  _tavro_register_test(${name} "${T_LABELS}" "${T_TIMEOUT}" "${T_ENVIRONMENT}")
endfunction()

# Sanitizer builds run several times slower than the others. Every test's
# time-out is multiplied by this factor, and tests see it as
# TAVRO_TEST_TIME_FACTOR, so that their own waits (tests/support/test_time.h)
# give up as much later; a wait still ends as soon as what it waits for comes.
# Window tests (label ui) fail on the fault lines (a failed QML binding, a
# binding loop, a handler of a gone object) their own process writes. Off
# until the teardown faults it finds in seven window tests are fixed; the
# captures of the real executable (ui_capture.h) and the journeys fail on
# them always.
option(TAVRO_UI_FAULT_LINES "Window tests fail on the fault lines their own process writes" OFF)
set(TAVRO_TEST_TIME_FACTOR 1 CACHE STRING "Factor on every test's time-out (sanitizer builds run slower)")

# Registers a built test program with CTest: labels (default unit), time-out
# (default 300 s, times the time factor), the common environment, and extra
# arguments after the rest.
function(_tavro_register_test name labels timeout environment)
  tavro_register_test_of(${name} ${name} "${labels}" "${timeout}" "${environment}" ${ARGN})
endfunction()

# The same for a test named `name` that runs the program `program` (several
# tests of one program, each with its own arguments).
function(tavro_register_test_of name program labels timeout environment)
  if(NOT labels)
    set(labels unit)
  endif()
  if(NOT timeout)
    set(timeout 300)
  endif()
  math(EXPR timeout "${timeout} * ${TAVRO_TEST_TIME_FACTOR}")
  # Window tests fail on the fault lines their process writes (the Qt test
  # main's LogFaultWatch) when TAVRO_UI_FAULT_LINES is on.
  if(TAVRO_UI_FAULT_LINES AND "ui" IN_LIST labels)
    set(environment "TAVRO_FAIL_ON_FAULT_LINES=1;${environment}")
  endif()
  add_test(NAME ${name} COMMAND ${program} ${ARGN})
  # One Mesa shader cache for the build's tests: programs started with a
  # fresh HOME (the application of a journey, window tests' own runs) would
  # otherwise compile the same shaders with LLVM at every start. Peer
  # endpoints of tests (and the programs they start) offer and use loopback
  # addresses only; a test in namespaces of its own sets its endpoints free.
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAVRO_PEER_LOOPBACK_ONLY=1;TAVRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAVRO_BINARY_DIR=${CMAKE_BINARY_DIR};TAVRO_TEST_TIME_FACTOR=${TAVRO_TEST_TIME_FACTOR};MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa-shader-cache;${environment}")
endfunction()

function(tavro_qml_test name)
  if(NOT TAVRO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "QML_DIR;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
  target_link_libraries(${name} PRIVATE Qt6::QuickTest Qt6::Quick Qt6::Qml ${T_LIBS})
  tavro_use_pch(${name} program)
  _tavro_register_test(${name} "${T_LABELS}" "${T_TIMEOUT}" "${T_ENVIRONMENT}"
    -input ${CMAKE_CURRENT_SOURCE_DIR}/${T_QML_DIR})
endfunction()

# Called once at the end of the top-level list: links every module into its
# deliverable. Targets may be defined in any order.
function(tavro_finish_deliverables)
  get_property(_app GLOBAL PROPERTY TAVRO_APP_MODULES)
  if(TARGET tavro_app AND _app)
    target_link_libraries(tavro_app PRIVATE ${_app})
  endif()
  # App with every symbol exported (tests, tools): the same link as App's.
  if(TARGET tavro_app_open)
    get_target_property(_public tavro_app INTERFACE_LINK_LIBRARIES)
    get_target_property(_all tavro_app LINK_LIBRARIES)
    target_link_libraries(tavro_app_open PUBLIC ${_public} PRIVATE ${_all})
  endif()
  get_property(_native GLOBAL PROPERTY TAVRO_NATIVE_MODULES)
  if(TARGET tavro_player_p2p AND _native)
    target_link_libraries(tavro_player_p2p PRIVATE ${_native})
  endif()
  tavro_forward_test_dependencies()
  tavro_app_function_sections()
  tavro_pch_for_the_rest()
  tavro_moc_only_where_needed()
  tavro_write_unity_units()
endfunction()
