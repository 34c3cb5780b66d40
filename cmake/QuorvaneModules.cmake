# Shared helpers: every module is one library whose sources are the .cpp files of its folder,
# and every test folder is one GoogleTest binary discovered by ctest.

include(${CMAKE_CURRENT_LIST_DIR}/QuorvanePrecompiledHeaders.cmake)

if(QUORVANE_SANITIZE)
  set(_quorvane_sanitize ${QUORVANE_SANITIZE})
  if("undefined" IN_LIST _quorvane_sanitize)
    # Not part of "undefined": a float converted to an integer it does not fit.
    list(APPEND _quorvane_sanitize float-cast-overflow)
  endif()
  string(REPLACE ";" "," _quorvane_sanitizers "${_quorvane_sanitize}")
  add_compile_options(-fsanitize=${_quorvane_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_quorvane_sanitizers})
endif()

if(QUORVANE_LIBFUZZER)
  # Coverage counters in every library, so a fuzz target sees the code it drives; libFuzzer's own
  # main is linked into the fuzz targets only (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Unity builds: the files of a target that asks for one (quorvane_module's UNITY) compile a batch
# at a time as one translation unit, so the headers they share are read, and the inline and
# template code they share is generated, once per batch instead of once per file. The screens'
# files spend most of their time there (each one instantiates the same Qt, standard library and
# model code). Names at file scope (anonymous namespaces, statics) must then differ between the
# files of such a target; a file that keeps a clashing name is listed in UNITY_SKIP.
option(QUORVANE_UNITY_BUILD "Compile the modules that allow it in batches of files" ON)
# Batches of 16 rather than 8 took a tenth off both the libraries' and the tests' compile time; a
# change to one file recompiles its batch, so a developer at work on a few files may turn
# QUORVANE_UNITY_BUILD off.
set(QUORVANE_UNITY_BATCH 16 CACHE STRING "Files per translation unit in a unity build")

# quorvane_unity(<target> [SKIP <files>...]): a unity build of the target, less the files named.
function(quorvane_unity target)
  cmake_parse_arguments(U "" "" "SKIP" ${ARGN})
  if(NOT QUORVANE_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its .cpp files, which GCC then takes for headers: a class of one file with a
    # member of that file's anonymous namespace would be reported as if a header defined it.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(file IN LISTS U_SKIP)
    set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# quorvane_module(<target> [RECURSE] [SHARED] [UNITY] [UNITY_SKIP <files>...] [DEPS <public deps>...]
#                 [PRIVATE_DEPS <deps>...])
# Sources are the *.cpp / *.c files of the calling folder (and below with RECURSE); UNITY builds
# them in batches (quorvane_unity).
# Includes are rooted at the repository top: #include "native/dsp/qel_window.h".
function(quorvane_module name)
  cmake_parse_arguments(M "RECURSE;SHARED;UNITY" "" "DEPS;PRIVATE_DEPS;EXCLUDE;UNITY_SKIP" ${ARGN})
  if(M_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(M_SHARED)
    add_library(${name} SHARED ${srcs})
  elseif(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  if(srcs OR M_SHARED)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
    if(M_UNITY)
      quorvane_unity(${name} SKIP ${M_UNITY_SKIP})
    endif()
    if(CMAKE_AUTOMOC)
      quorvane_use_pch(${name} qt_lib)
    else()
      quorvane_use_pch(${name} lib)
    endif()
  else()
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# The tests' own files compile without optimisation: they run little of the time, their checks
# expand to large functions that take twice as long to optimise, and the sanitizers report no
# less. The code under test keeps the build's level (it is in the module libraries).
#
# Nor do they check each pointer they use for null and alignment: unoptimised, those two checks
# are a third of a screen test's compile time. A null pointer in a test still stops it
# (AddressSanitizer reports the fault where it is used). The libraries keep both checks; only a
# header's inline function may be linked from a test file's copy without them.
function(quorvane_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0)
  if("undefined" IN_LIST QUORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment)
  endif()
endfunction()

# quorvane_test(<target> [QT_MAIN] [RECURSE] [LABELS <labels>...] [EXCLUDE <regex>...] [SOURCES <files>...]
#               [UNITY_SKIP <files>...] LIBS <libs>...)
# One test binary from the *.cpp files of the calling folder (and below with RECURSE), less those
# matching an EXCLUDE pattern; with SOURCES, from those files instead. Nothing when there are none.
# QT_MAIN runs the tests inside a QApplication (offscreen).
# The files compile in unity batches (quorvane_unity): most of a test file's compile time goes to
# generating the JSON, GoogleTest and standard library code it instantiates, which a batch
# generates once. A file's file-scope helpers (anonymous namespace) are therefore named apart from
# every other file's of the binary: a clash mostly fails to compile, but an overload of another
# file that fits a call better would take it silently. UNITY_SKIP keeps a file out of the batches.
function(quorvane_test name)
  cmake_parse_arguments(T "QT_MAIN;RECURSE" "" "LIBS;LABELS;EXCLUDE;SOURCES;UNITY_SKIP" ${ARGN})
  if(T_SOURCES)
    set(srcs ${T_SOURCES})
  elseif(T_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex IN LISTS T_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  quorvane_test_compile_options(${name})
  quorvane_unity(${name} SKIP ${T_UNITY_SKIP})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quorvane_test_support GTest::gtest GTest::gmock)
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE quorvane_test_qt_main)
    quorvane_use_pch(${name} qt_test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    quorvane_use_pch(${name} test)
  endif()
  set(_props)
  if(T_LABELS)
    set(_props LABELS "${T_LABELS}")
  endif()
  # The ThreadSanitizer pass builds only what it runs: the binaries labelled tsan.
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES
      ${_props}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # The discovery script splits a list of variables, so the folders travel as definitions.
  target_compile_definitions(${name} PRIVATE
    QUORVANE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORVANE_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()
