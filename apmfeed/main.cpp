// apmfeed: start-up wiring only; the work lives in the apmfeed_core library.

#include <unistd.h>

#include "Logging_Core/logger.h"
#include "startup.h"
#include "util/options.h"

int main(int argc, char** argv) {
  vantrel::options::setCommandLine(argc, argv);
  if (auto started = vantrel::apmfeed::startRuntime(); !started) {
    vantrel::logging::ErrorLogger.write(started.error().message());
    return 1;
  }
  // The module has no orderly end: it runs until the launcher kills it.
  for (;;) pause();
}
