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

# vantrel_add_tests(<target> SOURCES <files...> LIBS <libs...> [LOCK <resource>])
# One GoogleTest binary per area; each test case becomes its own CTest entry.
function(vantrel_add_tests target)
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vantrel_test_support GTest::gmock GTest::gtest_main
    vantrel_build_flags)
  target_compile_definitions(${target} PRIVATE VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  set(props ENVIRONMENT "VANTREL_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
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
