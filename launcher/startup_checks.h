#pragma once
// The launcher's checks before it changes anything (see preflight.h), in the delivered edition:
// where start-up runs them and how a refused start ends.
//
// Runs on the main flow during start-up.

#include <optional>

#include "launcher_context.h"
#include "preflight.h"

namespace vantrel::launcher {

// Before the configuration is rewritten: data folders, the installation lock (held from then on
// until the process ends), the two configuration files and the API key.
std::optional<StartRefusal> checkBeforeChanges(LauncherContext& ctx);
// Before the Redis set-up: a port that does not answer PING but has a listener cannot become the
// private server.
std::optional<StartRefusal> checkBusPort(LauncherContext& ctx);

// Standard error (which reaches the operator even when the log cannot be written) and the
// launcher log; then the exit status to end with.
int refuseStart(const StartRefusal& refusal);

} // namespace vantrel::launcher
