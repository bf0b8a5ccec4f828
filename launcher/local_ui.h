#pragma once
// The local web console: a Java application archive (lib/pikel.jar) outside the system, started
// with the console option once the bus is up and killed by the shutdown sequence. The security
// edition first checks that the Java runtime is version 17 or later.
//
// Runs on the main flow (the check during start-up, the start after the bus is up); the UI's
// reaper task [localUI] waits for it. The UI's command line carries the API key, because the UI
// expects it there; wherever the launcher shows that command line, the key is masked.

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher_context.h"
#include "util/error.h"

namespace vantrel::launcher {

// What the Java check reads from the runtime's "-version" output: the third piece when the output
// is split at single spaces (up to a line break), and the major version it names, 0 when it names
// none (`parsed` false). An output of fewer than three pieces is an error.
struct JavaVersion {
  std::string shown;
  std::int64_t major = 0;
  bool parsed = false;
};
Result<JavaVersion> readJavaVersion(std::string_view output);

// The Java check of the security edition with the console option. Returns false when the launcher
// must not go on: the shutdown sequence ran (no Java, or one older than 17). An output that names
// no version is an error (fatal for the caller).
Result<bool> checkPrerequisite(LauncherContext& ctx);

// Starts the UI (APM or security editions, console option): the Java command, "-jar",
// "-Dserver.port=<console.port>", "lib/pikel.jar", "pikel-view", "--vanx-api-key=<key>", "&".
void launchLocalUI(LauncherContext& ctx);
// SIGKILL to the UI, when one was started.
void killLocalUI(LauncherContext& ctx);

} // namespace vantrel::launcher
