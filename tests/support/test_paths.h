#pragma once
// Where the sources and the build of the tests are. The paths are compiled into one generated
// file only (test_paths.cpp in the build folder), so that no other test object depends on the
// folder the project was cloned into and the compiler cache serves every clone.

#include <filesystem>
#include <string>

namespace vantrel::testing {

// The project's source folder (packaging/, testdata and the test peers' scripts live there).
const std::filesystem::path& sourceDir();
// The build folder (programs in bin/ and tests/).
const std::filesystem::path& buildDir();
// The cmake program that configured the build (for installing it).
const std::filesystem::path& cmakeCommand();

// The mail template the installation ships.
inline std::string packagedMailTemplate() { return (sourceDir() / "packaging/EmailTemplate_DT.html").string(); }

} // namespace vantrel::testing
