// Stand-in for an outside module that only has to be running (lib/Kelp1, and lib/Marrow until an
// AI engine stand-in publishes anything): accepts the module's command line and idles until the
// launcher kills it.
#include "SafeRedis_Core/bus_options.h"
#include "standin_support.h"
#include "util/options.h"

#ifdef VANTREL_STANDIN_ENGINE
namespace {
// The AI engine's own switches: "-dynamic", and "-train" on the first start.
const vantrel::options::BoolOption dynamicOption{"dynamic", false, "run the engine on live data"};
const vantrel::options::BoolOption trainOption{"train", false, "build the models first"};
} // namespace
#endif

int main(int argc, char** argv) {
  using namespace vantrel;
  // A real use keeps the shared options (registered in the bus library) linked in.
  if (safe_redis::crypto_flag.name().empty()) return 2;
  options::setCommandLine(argc, argv);
  options::parseCommandLineOrExit();
  standins::idleUntilKilled();
}
