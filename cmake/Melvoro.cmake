# Shared build rules: warnings, sanitizers, and one library per source folder.

add_library(melvoro_flags INTERFACE)
target_compile_options(melvoro_flags INTERFACE -Wall -Wextra)
if(MELVORO_WERROR)
  target_compile_options(melvoro_flags INTERFACE -Werror)
endif()
if(MELVORO_SANITIZE)
  set(_mv_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(melvoro_flags INTERFACE ${_mv_san})
  target_link_options(melvoro_flags INTERFACE ${_mv_san})
endif()

# With clang, lld links: the sanitized test programs are large, and it links them in a third of
# the default linker's time.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_program(MELVORO_LLD ld.lld)
  if(MELVORO_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Precompiled system headers in clang builds (the tests' build among them). GCC refuses its own
# under the sanitizers, so there they would only cost time.
set(melvoro_precompile OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(melvoro_precompile ON)
endif()

# The fuzzer's coverage instrumentation, for code the fuzz targets reach, in the tests' build
# (the separate fuzz build instruments everything it compiles). Programs without libFuzzer find
# the instrumentation's calls empty in the sanitizer runtime.
#
# The coverage guides the fuzzer through the code that reads outside input. What runs the same
# way whatever the input holds (the hook plumbing, drawing, applying the setup) carries none:
# fuzz_uncovered.txt lists it. The walks over every cell of the screen, which the emulations run
# for each record, key, erase or read of the screen, keep their edges but not the comparison
# tracing: a call for every comparison of every cell, which cost more than the parsing and only
# tells the fuzzer about cells.
# The sanitizers check all of it as before.
set(melvoro_fuzz_flags -fsanitize=fuzzer-no-link
  -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz_uncovered.txt)
set(melvoro_fuzz_cell_walks sources/engine/screen_planes.cpp sources/engine/screen_geometry.cpp
  sources/engine/typing_order.cpp sources/ibm/ibm_screen.cpp sources/ibm/ibm_fields.cpp
  sources/ibm/ibm_inbound.cpp sources/ibm/ibm_5250_reads.cpp)
function(melvoro_fuzz_coverage name)
  if(NOT MELVORO_FUZZ_IN_TREE AND NOT MELVORO_FUZZ)
    return()
  endif()
  if(MELVORO_FUZZ_IN_TREE)
    target_compile_options(${name} PRIVATE ${melvoro_fuzz_flags})
  endif()
  get_target_property(_srcs ${name} SOURCES)
  foreach(_src ${_srcs})
    get_filename_component(_path ${_src} ABSOLUTE)
    file(RELATIVE_PATH _path ${PROJECT_SOURCE_DIR} ${_path})
    if(_path IN_LIST melvoro_fuzz_cell_walks)
      set_source_files_properties(${_src} PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
    endif()
  endforeach()
endfunction()

# Include roots: "settings/foo.h" resolves under sources/, "unicode/unicode.h" and
# "openssh/..." under the top of the tree.
add_library(melvoro_includes INTERFACE)
target_include_directories(melvoro_includes INTERFACE
  ${PROJECT_SOURCE_DIR}/sources ${PROJECT_SOURCE_DIR})

# melvoro_library(NAME folder-relative-to-top [QT] [LIBS ...])
# Collects every .cpp of the folder. A folder without sources yet gives an interface library.
function(melvoro_library name)
  cmake_parse_arguments(ARG "QT;CORE" "" "LIBS" ${ARGN})  # CORE: a core library (sources/CMakeLists.txt)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC melvoro_includes PRIVATE melvoro_flags)
    melvoro_fuzz_coverage(${name})
    if(ARG_QT)
      target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui)
    endif()
    if(ARG_LIBS)
      target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
    if(melvoro_precompile)
      # The standard library only: Qt's headers define words such as "slots" as macros.
      target_precompile_headers(${name} PRIVATE <algorithm> <cstdio> <cstdlib> <cstring> <string>
        <vector>)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE melvoro_includes)
  endif()
endfunction()

# The system headers nearly every test includes, parsed once per test program instead of once
# per file; most of a test file's compile time goes to them.
function(melvoro_test_headers name gui)
  if(NOT melvoro_precompile)
    return()
  endif()
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <algorithm> <chrono> <cstdint>
    <cstdio> <cstdlib> <cstring> <fstream> <functional> <map> <memory> <set> <sstream> <string>
    <thread> <utility> <vector> <QString>)
  if(gui)
    target_precompile_headers(${name} PRIVATE <QtWidgets/QtWidgets>)
  endif()
endfunction()

# melvoro_test_folder(NAME [GUI] LIBS ...): one test program per tests/ folder, every TEST a
# CTest case of its own (its own process, so a test may change the current folder or HOME).
# The program finds its folder's fixtures through MELVORO_TEST_DATA (tests/<folder>/data).
function(melvoro_test_folder name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs} ${PROJECT_SOURCE_DIR}/tests/support/test_environment.cpp)
  target_link_libraries(${name} PRIVATE melvoro_test_support melvoro_flags ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    MELVORO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(NOT ARG_GUI)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  melvoro_test_headers(${name} ${ARG_GUI})
  # Eight test files to a translation unit: the headers and templates they share compile once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  string(REGEX REPLACE "_tests$" "" _prefix ${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${_prefix}."
    PROPERTIES TIMEOUT 300)
endfunction()
