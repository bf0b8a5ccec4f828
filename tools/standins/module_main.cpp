// Stand-in for the outside modules that the launcher starts and the training programs it runs:
// the AI engine (lib/Marrow), the root-cause analytics (lib/Tessel), the Kelp modules and the
// other modules of every edition's list. The module it plays is the name it was started under.
//
// - With VANTREL_STANDIN_CALLS naming a file, it appends its command line to it as one line,
//   "<pid> <program as started> <arguments...>", so a test sees what the launcher ran.
// - lib/Marrow and lib/Tessel started with "-train" and without "-dynamic" are training runs: the
//   stand-in takes VANTREL_STANDIN_TRAIN_MS milliseconds (default 100), writes the model file that
//   the launcher's next start looks for (Marrow: data/models/model_1; Tessel:
//   data/roots/1/types/Normal/signature.csv) and exits with status 0. Named in
//   VANTREL_STANDIN_FAIL (a comma-separated list of module names) it writes an error line and exits
//   with status 3 instead; named in VANTREL_STANDIN_CRASH it aborts.
// - Every other start idles until the launcher kills it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "SafeRedis_Core/bus_options.h"
#include "standin_support.h"
#include "util/options.h"

namespace {

using vantrel::options::BoolOption;
using vantrel::options::TextOption;

// The switches that the edition tables and the training give the modules (the bus library adds
// -VANX_API_KEY, -crypto, -security and -cv).
const BoolOption dynamicOption{"dynamic", false, "run the engine on live data"};
const BoolOption trainOption{"train", false, "build the models first"};
const BoolOption rhoskOption{"rhosk", false, "network quality-of-service edition"};
const BoolOption glimmerOption{"glimmer", false, "model-building studio edition"};
const BoolOption networkOption{"network", false, "networking enabled"};
const BoolOption consoleOption{"console", false, "local console"};
const TextOption redisOption{"redis", "", "Redis address"};
const TextOption autotunerOption{"autotuner", "", "autotuner output"};
const TextOption consolePortOption{"console.port", "", "console port"};

std::string envText(const char* name) {
  const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): single-threaded
  return value != nullptr ? value : "";
}

// True when `name` is one of the comma-separated names in the variable.
bool listed(const char* variable, std::string_view name) {
  const std::string list = envText(variable);
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

void recordCall(int argc, char** argv) {
  const std::string calls = envText("VANTREL_STANDIN_CALLS");
  if (calls.empty()) return;
  std::string line = std::to_string(::getpid());
  for (int i = 0; i < argc; ++i) line.append(" ").append(argv[i]);
  vantrel::standins::appendLine(calls, line);
}

// The model file a training run of `module` leaves, or empty for a module that does not train.
std::string trainedModel(std::string_view module) {
  if (module == "Marrow") return "data/models/model_1";
  if (module == "Tessel") return "data/roots/1/types/Normal/signature.csv";
  return "";
}

int train(std::string_view module, const std::string& modelFile) {
  std::printf("%.*s stand-in: training\n", static_cast<int>(module.size()), module.data());
  std::fflush(stdout);
  const std::string ms = envText("VANTREL_STANDIN_TRAIN_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms.empty() ? 100 : std::atoll(ms.c_str())));
  if (listed("VANTREL_STANDIN_CRASH", module)) std::abort();
  if (listed("VANTREL_STANDIN_FAIL", module)) {
    std::fprintf(stderr, "%.*s stand-in: training failed as asked\n", static_cast<int>(module.size()),
                 module.data());
    return 3;
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(modelFile).parent_path(), ignored);
  std::FILE* out = std::fopen(modelFile.c_str(), "w");
  if (out == nullptr) {
    std::perror(modelFile.c_str());
    return 4;
  }
  std::fprintf(out, "model trained by the %.*s stand-in\n", static_cast<int>(module.size()), module.data());
  std::fclose(out);
  std::printf("%.*s stand-in: model written to %s\n", static_cast<int>(module.size()), module.data(),
              modelFile.c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  using namespace vantrel;
  // A real use keeps the shared options (registered in the bus library) linked in.
  if (safe_redis::crypto_flag.name().empty()) return 2;
  recordCall(argc, argv);
  options::setCommandLine(argc, argv);
  options::parseCommandLineOrExit();

  const std::string module = std::filesystem::path(argc > 0 ? argv[0] : "").filename().string();
  const std::string modelFile = trainedModel(module);
  if (!modelFile.empty() && trainOption.value() && !dynamicOption.value()) return train(module, modelFile);
  standins::idleUntilKilled();
}
