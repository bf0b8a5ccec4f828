#include "training.h"

namespace vantrel::launcher {

ProcessTable trainingMode(LauncherContext& ctx) {
  ProcessTable table;
  ctx.console.startSpinner();
  // Editions without AppPM run their training programs here (Kelp, Marrow, Tessel); not built yet.
  return table;
}

} // namespace vantrel::launcher
