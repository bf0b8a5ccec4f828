#pragma once
// The launcher's command-line options (registered when the program loads; the shared four come
// from the secure bus).

#include "launcher_context.h"

namespace vantrel::launcher {

// The values of the launcher's options and the shared ones after the command line was parsed.
LauncherOptions launcherOptionsFromCommandLine();

} // namespace vantrel::launcher
