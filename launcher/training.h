#pragma once
// Training before the modules start (trainingMode). The delivered edition trains inside the AI
// engine (its first start carries "-train"), so there it only starts the console spinner and hands
// back an empty table. The other editions start their companion modules (Kelp, Warden) into a new
// table and, when modelAvailable chose training, run their training programs to completion: the
// AI engine lib/Marrow, the root-cause analytics lib/Tessel beside it, or the vision script; the
// security edition also seeds its health keys on the secure bus.
//
// Runs on the main flow (start-up and shift change). The training programs are children like the
// modules, so the shutdown sequence kills one that hangs; a program that cannot run or ends with a
// non-zero status is fatal for the caller, after the log line of its edition.

#include <string>

#include "launcher_context.h"
#include "util/error.h"

namespace vantrel::launcher {

Result<ProcessTable> trainingMode(LauncherContext& ctx);
// Prints "Execute Mode set" and clears Build_mode.
void executeMode(LauncherContext& ctx);

// The fixed instant 2009-11-10 12:40:52.039812612 UTC in the local time zone, as the editions store
// it under "Vantrel_Tala_QX": "2009-11-10 13:40:52.039812612 +0100 CET".
std::string talaInstantText();

} // namespace vantrel::launcher
