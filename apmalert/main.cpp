// apmalert: start-up wiring only; the work lives in the apmalert_core library.

#include <unistd.h>

#include "Logging_Core/logger.h"
#include "startup.h"
#include "util/options.h"

int main(int argc, char** argv) {
  vantrel::options::setCommandLine(argc, argv);
  vantrel::options::setProgramSummary(
      "Osric2_Alert (apmalert): the agent's alert module; turns the AI engine's verdicts, failed requests "
      "and heartbeats into alert records and e-mails (started by the launcher)");
  vantrel::apmalert::Initialize();
  if (auto started = vantrel::apmalert::Start(); !started) {
    vantrel::logging::ErrorLogger.write(started.error().message());
    return 1;
  }
  // The tasks do all further work until the process is killed.
  for (;;) pause();
}
