/*
 * Decides which modules an edition starts and what arguments each one gets. moduleListFor builds
 * the ordered paths by letting later switches overwrite the list chosen by earlier ones;
 * moduleCommand then takes one path at a time and fills in the arguments from the first branch
 * that fits path and edition. No state is kept here: the caller passes firstEngine in and has to
 * clear it once firstEngineUsed comes back true, or the next lib/Marrow would be given -train
 * again.
 */
#include "module_list.h"

#include <initializer_list>

#include "launcher_constants.h"

namespace vantrel::launcher {
namespace {

// Joins without operator+ on a literal, which trips a false -Wrestrict in g++ 12 at -O3.
std::string concat(std::string_view head, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + tail.size());
  out.append(head).append(tail);
  return out;
}

// A module path, also in its Windows form ("lib\Name.exe").
bool is(const std::string& path, std::string_view unixForm) {
  if (path == unixForm) return true;
  // The prefix is four characters long, so "lib/Ferry" is also tried as "lib\Ferry.exe"; a form
  // without the prefix matches only exactly.
  if (!unixForm.starts_with("lib/")) return false;
  std::string windowsForm = concat(concat("lib\\", unixForm.substr(4)), ".exe");
  return path == windowsForm;
}

bool isAny(const std::string& path, std::initializer_list<std::string_view> forms) {
  for (auto form : forms) {
    if (is(path, form)) return true;
  }
  return false;
}

// The argument as shown in debug output: the key itself, or an option's "=key" value, is masked.
std::string maskArgument(const std::string& argument, const std::string& apiKey) {
  // An empty key must leave early: every string ends with the empty string, so "-x=" would
  // otherwise gain a mask.
  if (apiKey.empty()) return argument;
  if (argument == apiKey) return std::string(kSecretMask);
  // The size test keeps the index below from wrapping under zero. Asking for '=' before the key
  // leaves flag names whole: with the key "KEY", "-VANX_API_KEY" ends in it but has '_' in front
  // and is returned unchanged.
  if (argument.size() > apiKey.size() && argument.ends_with(apiKey) &&
      argument[argument.size() - apiKey.size() - 1] == '=') {
    return argument.substr(0, argument.size() - apiKey.size()) + std::string(kSecretMask);
  }
  return argument;
}

} // namespace

ModuleList moduleListFor(const Edition& e, const ModuleListInputs& in) {
  ModuleList list;
  auto& p = list.paths;
  // Base list. It stays empty when APM and Security are both set or both clear, and for APM with
  // AppPM, whose list is assigned further down.
  if (e.APM && !e.Security && !e.AppPM) {
    p = {"lib/Marrow", "lib/Tessel", "lib/Osric2", "lib/Ferry"};
  } else if (e.Security && !e.APM) {
    p = {"lib/Brindle", "lib/Marrow", "lib/Tessel", "lib/Osric-code", "lib/Lattice", "lib/Ferry"};
  } else {
    p = {};
  }
  if (in.glimmerExporterMode == 1) {
    if (e.APM && !e.Security) {
      p = {"lib/Ferry"};
    } else if (e.Security && !e.APM) {
      list.notices.emplace_back("Can not run Debug mode with Security - Executing Normal operation");
    }
  }
  // Comes after the mode 1 check, so Glimmer with APM replaces the lone lib/Ferry. Notices stay
  // even if a later block swaps the paths.
  if (e.Glimmer) {
    if (e.APM && !e.Security) {
      if (in.tableHasKelp2) {
        p = {"lib/Tessel", "lib/Marrow"};
      } else {
        p = {"lib/Tessel", "lib/Marrow", "lib/Kelp2", "lib/Kelp1"};
      }
    } else if (e.Security && !e.APM) {
      list.notices.emplace_back("Can not run Glimmer mode with Security - Executing Normal operation");
    }
  }
  // Exactly one of the three AppPM blocks applies when AppPM is set, and each lists lib/Marrow
  // twice.
  if (e.AppPM && !e.LOCAL_ONLY) {
    p = {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow",
         "lib/Marrow", "lib/Culvert",      "lib/Kelp1"};
  }
  if (e.AppPM && e.LOCAL_ONLY && e.NO_KELP) {
    p = {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Ferry"};
  }
  if (e.AppPM && e.LOCAL_ONLY && !e.NO_KELP) {
    p = {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow",
         "lib/Marrow", "lib/Kelp1",        "lib/Ferry"};
  }
  // Last, so CV replaces whatever list the other switches produced.
  if (e.CV) p = {"python3-lib/dunmore.py", "lib/Osric2", "lib/Ferry"};
  return list;
}

ModuleCommand moduleCommand(const Edition& e, const std::string& path, const CommandLineInputs& in) {
  ModuleCommand command;
  command.program = path;
  auto& a = command.arguments;
  const std::string& k = in.apiKey;
  const std::string redis = concat("-redis=localhost:", in.redisPort);
  const std::string cryptoOff = concat("-crypto=", kCryptoOffValue);
  auto securityArgs = [&] {
    a = {"-security"};
    if (in.networkEnabled) a.emplace_back("-network");
  };
  const bool kelpCode = isAny(path, {"lib/Kelp-code", "lib/Kelp2"});

  // The first match wins, so order is part of the rules: branches for a named module must stay
  // ahead of those further down that test only the edition.
  if (kelpCode && !e.Glimmer && !e.APM && e.Security) {
    a = {"-VANX_API_KEY", k, "-security"};
    if (in.networkEnabled) a.emplace_back("-network");
  } else if (kelpCode && !e.Glimmer && e.APM && !e.Security) {
    a = {"-VANX_API_KEY", k};
    if (in.train) a.emplace_back("-train");
    if (e.Rhosk) a.emplace_back("-rhosk");
  } else if (kelpCode && !e.Glimmer) {
    a = {};
  } else if (is(path, "lib/Kelp") && e.CV && !e.Security && !e.Glimmer) {
    a = {cryptoOff, "-cv"};
    if (in.buildMode) a.emplace_back("-train");
  } else if (kelpCode && e.Glimmer) {
    a = {"-VANX_API_KEY", k, cryptoOff, redis};
  } else if (is(path, "lib/Kelp1") && e.Glimmer) {
    a = {redis};
  } else if (is(path, "lib/Ferry") && !e.APM && e.Security) {
    a = {"-VANX_API_KEY", k, "-security"};
    if (in.networkEnabled) a.emplace_back("-network");
  } else if (is(path, "lib/Ferry") && e.APM && !e.Security) {
    a = {"-VANX_API_KEY", k};
  } else if (is(path, "lib/Ferry")) {
    a = {};
  } else if (isAny(path, {"lib/Osric2", "lib/Osric-code"}) && !e.APM && e.Security) {
    securityArgs();
  } else if (isAny(path, {"lib/Osric2", "lib/Osric-code"}) && !e.Security && e.CV) {
    a = {cryptoOff, "-cv"};
  } else if (is(path, "lib/Tessel") && !e.APM && e.Security) {
    securityArgs();
  } else if (is(path, "lib/Tessel") && e.APM && !e.Security && e.Glimmer) {
    a = {"-glimmer", cryptoOff, redis, concat("-autotuner=", in.autotuner)};
  } else if (is(path, "lib/Marrow") && !e.APM && e.Security) {
    securityArgs();
  } else if (is(path, "lib/Marrow") && e.APM && !e.Security && e.Glimmer) {
    a = {cryptoOff, redis};
  } else if (path == "python3-lib/dunmore.py" && !e.Security && e.CV) {
    // "python3-lib/dunmore.py": the interpreter, then its script.
    auto dash = path.find('-');
    // The first dash of "python3-lib/dunmore.py" is at index 7, which gives the program "python3"
    // and the script "lib/dunmore.py"; with no second dash, find returns npos and the rest is kept
    // whole.
    command.program = path.substr(0, dash);
    command.searchPath = true;
    auto rest = path.substr(dash + 1);
    a = {rest.substr(0, rest.find('-'))};
  } else if (is(path, "lib/Lattice") && !e.APM && e.Security && in.console) {
    a = {"-security", "-console", concat("-console.port=", in.consolePort)};
  } else if (!e.APM && e.Security) {
    a = {"-security"};
    bool exempt = path == "lib/Lattice" || path == "lib/Warden" || path == "lib\\Lattice.exe" ||
                  path == "lib\\Warden.exe" || path == "lib\\Halvard.exe";
    if (in.networkEnabled && !exempt) a.emplace_back("-network");
  } else if (!e.APM && !e.Security) {
    a = {};
  } else if (e.APM && e.Security) {
    a = {};
  } else if (e.APM && e.Rhosk) {
    // From here on APM is set and Security is clear. Under Rhosk the three modules named here keep
    // an empty list, and the -dynamic branches below are not reached.
    if (!isAny(path, {"lib/Kelp1", "lib/Ferry", "lib/Warden"})) a = {"-rhosk"};
  } else if (is(path, "lib/Marrow") && e.APM && !e.Rhosk && e.AppPM && in.firstEngine) {
    a = {"-dynamic", "-train"};
    command.firstEngineUsed = true;
  } else if (is(path, "lib/Marrow") && e.APM && !e.Rhosk && e.AppPM) {
    a = {"-dynamic"};
  }

  // Added as two arguments after whatever the branch chose. The comparison is exact, so another
  // letter case adds nothing; Glimmer keeps to the "-crypto=" form of its own branches.
  if (in.crypto == kCryptoOffValue && !e.Glimmer) {
    a.emplace_back("-crypto");
    a.emplace_back(kCryptoOffValue);
  }
  return command;
}

bool makesModuleExecutable(const Edition& e, const std::string& path) {
  if (e.APM && e.AppPM && e.LOCAL_ONLY) return false;
  if (e.Glimmer) return false;
  // This path joins an interpreter and its script, so it names no single file whose mode could be
  // set.
  return path != "python3-lib/dunmore.py";
}

std::string maskedCommandLine(const ModuleCommand& command, const std::string& apiKey) {
  std::string line = command.program;
  for (const auto& argument : command.arguments) line.append(" ").append(maskArgument(argument, apiKey));
  return line;
}

std::string maskedArgumentList(const ModuleCommand& command, const std::string& apiKey) {
  std::string line = "[";
  for (std::size_t i = 0; i < command.arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += maskArgument(command.arguments[i], apiKey);
  }
  return line + "]";
}

} // namespace vantrel::launcher
