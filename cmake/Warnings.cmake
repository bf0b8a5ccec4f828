# Warning and sanitizer flags shared by every target of the project.
add_library(vantrel_build_flags INTERFACE)
target_compile_options(vantrel_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
  -Wimplicit-fallthrough)
# clang checks the lock annotations of util/thread_annotations.h.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(vantrel_build_flags INTERFACE -Wthread-safety)
endif()
if(VANTREL_WERROR)
  target_compile_options(vantrel_build_flags INTERFACE -Werror)
endif()
if(VANTREL_SANITIZE)
  target_compile_options(vantrel_build_flags INTERFACE -fsanitize=${VANTREL_SANITIZE} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  # g++ 12 reports false "maybe uninitialized" paths inside the standard library once the
  # sanitizers instrument it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vantrel_build_flags INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(vantrel_build_flags INTERFACE -fsanitize=${VANTREL_SANITIZE})
endif()
# Fuzz builds: every object carries libFuzzer's coverage hooks; only the fuzz targets link the
# fuzzer's own main (fuzz/CMakeLists.txt).
if(VANTREL_BUILD_FUZZERS)
  target_compile_options(vantrel_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# vantrel_add_tests(<target> SOURCES <files...> LIBS <libs...> [ISOLATED])
# One GoogleTest binary per area; each test case becomes its own CTest entry. ISOLATED runs every
# case through tests/run_isolated, in a network namespace of its own (for tests that need the
# modules' fixed ports).
function(vantrel_add_tests target)
  cmake_parse_arguments(ARG "ISOLATED" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vantrel_test_support GTest::gmock GTest::gtest_main
    vantrel_build_flags)
  vantrel_precompile_headers(${target} TESTS)
  include(GoogleTest)
  set(props "")
  if(ARG_ISOLATED)
    # Read by gtest_discover_tests: listing and running the cases both go through it.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/tests/run_isolated)
    add_dependencies(${target} run_isolated)
    # Whole-program cases take seconds where unit cases take milliseconds: CTest starts the costly
    # ones first, so that the run does not end waiting for one long case (a fresh build folder has
    # no timings of earlier runs to go by).
    set(props PROPERTIES COST 100)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# Splits the sources of a folder tree into library sources and unit-test sources.
function(vantrel_collect_sources out_lib out_tests)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  set(lib "")
  set(tests "")
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(NOT f MATCHES "(^|/)main\\.cpp$")
      list(APPEND lib ${f})
    endif()
  endforeach()
  set(${out_lib} ${lib} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
endfunction()
