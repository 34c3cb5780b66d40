# Precompiled headers: the standard library, JSON, GoogleTest and Qt are parsed once per kind of
# target instead of once per file. Each kind has one provider target whose header the others
# reuse (REUSE_FROM), which only holds while they compile with the same flags: the libraries reuse
# an object library's (-fPIC), the test binaries an executable's (-fPIE, -O0) and the other
# programs (fuzz targets, test drivers) another executable's (-fPIE at the build's level). A file or target whose
# flags do not fit fails loudly (-Winvalid-pch under -Werror) rather than silently parsing again.
#
# ccache caches these compilations only when sloppy about the header's defines and time macros;
# the compiler launcher says so (the top-level CMakeLists.txt).

if(QUORVANE_LIBFUZZER)
  set(_quorvane_pch_default OFF)
else()
  set(_quorvane_pch_default ON)
endif()
option(QUORVANE_PCH "Precompile the standard, JSON, GoogleTest and Qt headers" ${_quorvane_pch_default})

set(_quorvane_pch_std
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <exception> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <numbers> <optional> <span> <sstream> <stdexcept> <string> <string_view>
  <system_error> <thread> <utility> <vector>)
set(_quorvane_pch_json <nlohmann/json.hpp>)
set(_quorvane_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
# The Qt headers most files use. Not QTest: it reads the test folder definitions Qt's test module
# sets per target, so one header cannot serve every test binary.
set(_quorvane_pch_qt
  <QAbstractButton> <QApplication> <QColor> <QDialog> <QFont> <QFontMetrics> <QFrame>
  <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPainterPath> <QPointF>
  <QPointer> <QPushButton> <QScrollArea> <QString> <QStringList> <QToolButton> <QVBoxLayout>
  <QWidget>)

# Provider targets, one per kind: lib, qt_lib, exe, test, qt_test.
function(_quorvane_pch_provider kind type)
  set(name quorvane_pch_${kind})
  set(src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(type STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${src} CONTENT "int main() { return 0; }\n")
    add_executable(${name} EXCLUDE_FROM_ALL ${src})
  else()
    file(CONFIGURE OUTPUT ${src} CONTENT "// The precompiled header's own translation unit.\n")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${src})
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN})
  set(headers ${_quorvane_pch_std} ${_quorvane_pch_json})
  if(kind MATCHES "test")
    list(APPEND headers ${_quorvane_pch_gtest})
    quorvane_test_compile_options(${name})
  endif()
  if(kind MATCHES "qt")
    list(APPEND headers ${_quorvane_pch_qt})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(quorvane_pch_providers)
  if(NOT QUORVANE_PCH)
    return()
  endif()
  _quorvane_pch_provider(lib OBJECT nlohmann_json::nlohmann_json)
  if(QUORVANE_BUILD_APP)
    _quorvane_pch_provider(qt_lib OBJECT nlohmann_json::nlohmann_json Qt6::Widgets)
  endif()
  if(QUORVANE_BUILD_TESTS OR QUORVANE_LIBFUZZER)
    _quorvane_pch_provider(exe EXECUTABLE nlohmann_json::nlohmann_json)
  endif()
  if(QUORVANE_BUILD_TESTS)
    _quorvane_pch_provider(test EXECUTABLE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    if(QUORVANE_BUILD_APP)
      _quorvane_pch_provider(qt_test EXECUTABLE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock Qt6::Widgets)
    endif()
  endif()
endfunction()

# quorvane_use_pch(<target> <kind>): the target reuses the kind's header. The folder may still
# set the target's visibility or a file's own flags after making it, so the choice is made when
# the folder is done: a library of hidden symbols keeps its own parse (the header's inline
# functions would be visible), and files with flags of their own compile without the header.
function(quorvane_use_pch target kind)
  if(NOT QUORVANE_PCH OR NOT TARGET quorvane_pch_${kind})
    return()
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _quorvane_pch_apply [[${target}]] [[${kind}]])")
endfunction()

function(_quorvane_pch_apply target kind)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  if(visibility)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM quorvane_pch_${kind})
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    get_source_file_property(definitions ${src} COMPILE_DEFINITIONS)
    if(options OR definitions)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
