#pragma once
// Training before the modules start. The delivered edition trains inside the AI engine (its first
// start carries "-train"), so here it only starts the console spinner and hands back an empty
// table; the other editions' training programs plug in behind trainingMode.

#include "launcher_context.h"

namespace vantrel::launcher {

ProcessTable trainingMode(LauncherContext& ctx);

} // namespace vantrel::launcher
