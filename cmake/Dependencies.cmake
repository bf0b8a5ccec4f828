# All third-party libraries come from Debian packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(simdjson REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# The ZooKeeper client of the launcher's leader election (multi-threaded C library, no pkg-config).
find_path(ZOOKEEPER_INCLUDE_DIR zookeeper/zookeeper.h REQUIRED)
find_library(ZOOKEEPER_MT_LIBRARY zookeeper_mt REQUIRED)
add_library(ZooKeeper::mt UNKNOWN IMPORTED)
# THREADED declares the synchronous calls, which only the multi-threaded library has.
set_target_properties(ZooKeeper::mt PROPERTIES IMPORTED_LOCATION ${ZOOKEEPER_MT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZOOKEEPER_INCLUDE_DIR} INTERFACE_COMPILE_DEFINITIONS THREADED)
# Stand-in HTTP servers of the programs outside the system (tools/) and their tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(VANTREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VANTREL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
