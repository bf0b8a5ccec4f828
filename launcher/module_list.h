#pragma once
// Which modules an edition runs, in which order, and the exact command line of each: pure
// functions of the edition switches, the options and the configuration. Both are tables in
// module_list.cpp, one row per rule (condition on the switches, then the list or the arguments),
// so that an edition can be checked against its rules at a glance.

#include <cstdint>
#include <string>
#include <vector>

#include "edition.h"

namespace vantrel::launcher {

struct ModuleListInputs {
  std::int64_t glimmerExporterMode = 0; // Osric_Code / GlimmerExporter / Mode
  bool tableHasKelp2 = false;           // the launcher-wide table already holds "lib/Kelp2"
};
struct ModuleList {
  std::vector<std::string> paths;
  std::vector<std::string> notices; // lines to print
};
ModuleList moduleListFor(const Edition& edition, const ModuleListInputs& inputs);

struct CommandLineInputs {
  std::string apiKey{};        // K: resolved key, or the configuration's General / APIkey
  std::string redisPort{};     // P: the redis option
  bool networkEnabled = false; // N: Networking / Enabled
  bool train = true;
  bool buildMode = false;
  bool firstEngine = true;
  std::string autotuner{};
  bool console = false;
  std::string consolePort = "8989";
  std::string crypto = "None"; // the shared crypto option
};
struct ModuleCommand {
  std::string program{};                // what is run (the module path, or python3)
  std::vector<std::string> arguments{}; // after the program
  bool searchPath = false;              // find the program on the executable search path
  bool firstEngineUsed = false;         // this was the first AI-engine start
};
ModuleCommand moduleCommand(const Edition& edition, const std::string& path, const CommandLineInputs& inputs);

// Editions other than the delivered one and Glimmer make every module executable before its start.
bool makesModuleExecutable(const Edition& edition, const std::string& path);

// "program arg1 arg2 ..." with every occurrence of the API key replaced by a fixed mask.
std::string maskedCommandLine(const ModuleCommand& command, const std::string& apiKey);
// "[arg1 arg2 ...]" with the same mask.
std::string maskedArgumentList(const ModuleCommand& command, const std::string& apiKey);

} // namespace vantrel::launcher
