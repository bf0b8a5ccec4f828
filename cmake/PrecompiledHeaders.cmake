# Precompiled third-party headers for the clang builds (asan-ubsan, tsan, fuzz). Nearly every test
# file includes gtest and, through the code under test, nlohmann/json, simdjson and fmt; parsing
# them took about a third of each file's compile time, once per file and per preset. The test
# binaries and the libraries parse them once per target instead (vantrel_precompile_headers): the
# asan-ubsan build from an empty cache on 2 cores took 764 s instead of 1,090 s.
# Only headers of the standard library and of Debian packages go in: no source file defines a macro
# before its first include, so including them first changes the meaning of none.
set(VANTREL_PCH_LIBRARY_HEADERS <nlohmann/json.hpp> <simdjson.h> <fmt/format.h> <algorithm> <chrono>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <regex> <sstream> <string> <thread>
  <vector>)
set(VANTREL_PCH_TEST_HEADERS ${VANTREL_PCH_LIBRARY_HEADERS} <gtest/gtest.h> <gmock/gmock.h> <fstream>)

# ccache caches the precompiled headers and the files using them (scripts/test sets the sloppiness
# it needs), but for clang only if no absolute path below the clone reaches the compiler behind
# -Xclang, as CMake's own clang options do: ccache rewrites only the driver's -include and
# -include-pch to relative paths, so a fresh clone in another folder would miss. The header is
# therefore named through the driver, under a file name the driver does not take for a precompiled
# header of its own (it looks for <header>.pch, which would be an out-of-date one on a rebuild).
# The created header embeds its input files and carries no time stamps, so that one restored from
# the cache loads in a clone where the clone it was built in is gone.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_PCH_EXTENSION .clang.pch)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -Xclang -fno-pch-timestamp
    -Xclang -fmodules-embed-all-files -include <PCH_HEADER> -x c++-header)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
endif()

# vantrel_precompile_headers(<target> [TESTS]): <target> compiles the headers above once (TESTS: with
# gtest and gmock). Not under g++ 12: with a precompiled header its optimiser takes other paths
# through std::string and reports false -Warray-bounds overflows in files that compile cleanly
# without one, and its warnings are errors.
function(vantrel_precompile_headers target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(ARG_TESTS)
    target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_TEST_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${VANTREL_PCH_LIBRARY_HEADERS})
  endif()
endfunction()
