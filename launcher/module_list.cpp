#include "module_list.h"

#include <cstdint>
#include <initializer_list>
#include <span>

#include "launcher_constants.h"

namespace vantrel::launcher {
namespace {

// What a rule asks of one edition switch or run-time fact: nothing, on, or off.
enum class Is : std::uint8_t { any, on, off };
constexpr Is on = Is::on;
constexpr Is off = Is::off;

// The condition of one table row, read like the tables it comes from: the switches and facts it
// names, each on or off; the others do not matter.
struct When {
  Is APM = Is::any, AppPM = Is::any, LOCAL_ONLY = Is::any, Security = Is::any, Glimmer = Is::any,
     Rhosk = Is::any, NO_KELP = Is::any, CV = Is::any;
  Is train = Is::any, firstEngine = Is::any, console = Is::any; // command lines
  Is exporterMode1 = Is::any, kelp2Running = Is::any;           // module lists
};

struct Facts {
  Edition edition;
  bool train = false, firstEngine = false, console = false;
  bool exporterMode1 = false, kelp2Running = false;
};

bool meets(Is wanted, bool actual) {
  return wanted == Is::any || (wanted == Is::on) == actual;
}

bool holds(const When& w, const Facts& f) {
  const Edition& e = f.edition;
  return meets(w.APM, e.APM) && meets(w.AppPM, e.AppPM) && meets(w.LOCAL_ONLY, e.LOCAL_ONLY) &&
         meets(w.Security, e.Security) && meets(w.Glimmer, e.Glimmer) && meets(w.Rhosk, e.Rhosk) &&
         meets(w.NO_KELP, e.NO_KELP) && meets(w.CV, e.CV) && meets(w.train, f.train) &&
         meets(w.firstEngine, f.firstEngine) && meets(w.console, f.console) &&
         meets(w.exporterMode1, f.exporterMode1) && meets(w.kelp2Running, f.kelp2Running);
}

// ---- Module lists. A later row that applies replaces the list built so far; with none, the list
// is empty. A row without a list leaves it as it is and only prints its notice.
struct ListRule {
  std::string_view rule;
  When when;
  std::initializer_list<std::string_view> list;
  bool keepsList = false;
  std::string_view notice{};
};

// clang-format off
const ListRule kListRules[] = {
  {"1",  {.APM = on, .AppPM = off, .Security = off},
         {"lib/Marrow", "lib/Tessel", "lib/Osric2", "lib/Ferry"}},
  {"2",  {.APM = off, .Security = on},
         {"lib/Brindle", "lib/Marrow", "lib/Tessel", "lib/Osric-code", "lib/Lattice", "lib/Ferry"}},
  {"4",  {.APM = on, .Security = off, .exporterMode1 = on},
         {"lib/Ferry"}},
  {"5",  {.APM = off, .Security = on, .exporterMode1 = on},
         {}, true, "Can not run Debug mode with Security - Executing Normal operation"},
  {"6",  {.APM = on, .Security = off, .Glimmer = on, .kelp2Running = on},
         {"lib/Tessel", "lib/Marrow"}},
  {"7",  {.APM = on, .Security = off, .Glimmer = on, .kelp2Running = off},
         {"lib/Tessel", "lib/Marrow", "lib/Kelp2", "lib/Kelp1"}},
  {"8",  {.APM = off, .Security = on, .Glimmer = on},
         {}, true, "Can not run Glimmer mode with Security - Executing Normal operation"},
  {"9",  {.AppPM = on, .LOCAL_ONLY = off},
         {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Culvert",
          "lib/Kelp1"}},
  {"10", {.AppPM = on, .LOCAL_ONLY = on, .NO_KELP = on},
         {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Ferry"}},
  {"11", {.AppPM = on, .LOCAL_ONLY = on, .NO_KELP = off},
         {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Kelp1",
          "lib/Ferry"}},
  {"12", {.CV = on},
         {"python3-lib/dunmore.py", "lib/Osric2", "lib/Ferry"}},
};
// clang-format on

// ---- Command lines. The first row whose module and condition match gives the arguments.

// A piece of a command line: fixed text, or a value that the inputs supply.
enum class Value : std::uint8_t {
  text,                // the text itself
  apiKey,              // K
  redisAddress,        // "-redis=localhost:" + P
  network,             // "-network" when N, else nothing
  networkUnlessExempt, // "-network" when N and the module is not one of kNetworkExempt
  trainWhenBuilding,   // "-train" when Build_mode, else nothing
  autotuner,           // "-autotuner=" + the autotuner option
  consolePort,         // "-console.port=" + the console.port option
  cryptoOff,           // "-crypto=OPENBUS_482"
};
struct Piece {
  constexpr Piece(const char* fixed) : text(fixed) {} // NOLINT(google-explicit-constructor): table text
  constexpr explicit Piece(Value supplied) : value(supplied) {}
  std::string_view text{};
  Value value = Value::text;
};
constexpr Piece K{Value::apiKey};
constexpr Piece P{Value::redisAddress};
constexpr Piece N{Value::network};
constexpr Piece NUnlessExempt{Value::networkUnlessExempt};
constexpr Piece TrainIfBuilding{Value::trainWhenBuilding};
constexpr Piece Autotuner{Value::autotuner};
constexpr Piece ConsolePort{Value::consolePort};
constexpr Piece CryptoOff{Value::cryptoOff};

// What a row does besides giving arguments.
enum class Effect : std::uint8_t {
  none,
  firstEngine, // this start uses up the first AI-engine start
  interpreter, // "python3-lib/dunmore.py": python3 from the search path runs lib/dunmore.py
};

using Modules = std::initializer_list<std::string_view>; // empty: any module
const Modules kAnyModule{};
const Modules kKelpCode{"lib/Kelp-code", "lib/Kelp2"};
const Modules kOsric{"lib/Osric2", "lib/Osric-code"};
const Modules kPythonEngine{"python3-lib/dunmore.py"};
const Modules kNoRhoskFlag{"lib/Kelp1", "lib/Ferry", "lib/Warden"}; // rule 24's exceptions
// Modules that never get "-network" from rule 21 (the Windows forms are written out, as they are
// meant: the Unix form of Halvard is not among them).
constexpr std::string_view kNetworkExempt[] = {"lib/Lattice", "lib/Warden", "lib\\Lattice.exe",
                                               "lib\\Warden.exe", "lib\\Halvard.exe"};

struct ArgumentRule {
  std::string_view rule;
  Modules modules;
  When when;
  std::initializer_list<Piece> arguments;
  Effect effect = Effect::none;
};

// clang-format off
const ArgumentRule kArgumentRules[] = {
  // rule module          condition                then arguments
  {"1",  kKelpCode,       {.APM = off, .Security = on, .Glimmer = off}, {"-VANX_API_KEY", K, "-security", N}},
  {"2",  kKelpCode,       {.APM = on, .Security = off, .Glimmer = off, .Rhosk = on, .train = on},
                          {"-VANX_API_KEY", K, "-train", "-rhosk"}},
  {"3",  kKelpCode,       {.APM = on, .Security = off, .Glimmer = off, .Rhosk = off, .train = on},
                          {"-VANX_API_KEY", K, "-train"}},
  {"4",  kKelpCode,       {.APM = on, .Security = off, .Glimmer = off, .Rhosk = on, .train = off},
                          {"-VANX_API_KEY", K, "-rhosk"}},
  {"5",  kKelpCode,       {.APM = on, .Security = off, .Glimmer = off, .Rhosk = off, .train = off},
                          {"-VANX_API_KEY", K}},
  {"6",  kKelpCode,       {.Glimmer = off}, {}},
  {"7",  {"lib/Kelp"},    {.Security = off, .Glimmer = off, .CV = on}, {CryptoOff, "-cv", TrainIfBuilding}},
  {"8",  kKelpCode,       {.Glimmer = on}, {"-VANX_API_KEY", K, CryptoOff, P}},
  {"9",  {"lib/Kelp1"},   {.Glimmer = on}, {P}},
  {"10", {"lib/Ferry"},   {.APM = off, .Security = on}, {"-VANX_API_KEY", K, "-security", N}},
  {"11", {"lib/Ferry"},   {.APM = on, .Security = off}, {"-VANX_API_KEY", K}},
  {"12", {"lib/Ferry"},   {}, {}},
  {"13", kOsric,          {.APM = off, .Security = on}, {"-security", N}},
  {"14", kOsric,          {.Security = off, .CV = on}, {CryptoOff, "-cv"}},
  {"15", {"lib/Tessel"},  {.APM = off, .Security = on}, {"-security", N}},
  {"16", {"lib/Tessel"},  {.APM = on, .Security = off, .Glimmer = on}, {"-glimmer", CryptoOff, P, Autotuner}},
  {"17", {"lib/Marrow"},  {.APM = off, .Security = on}, {"-security", N}},
  {"18", {"lib/Marrow"},  {.APM = on, .Security = off, .Glimmer = on}, {CryptoOff, P}},
  {"19", kPythonEngine,   {.Security = off, .CV = on}, {}, Effect::interpreter},
  {"20", {"lib/Lattice"}, {.APM = off, .Security = on, .console = on},
                          {"-security", "-console", ConsolePort}},
  {"21", kAnyModule,      {.APM = off, .Security = on}, {"-security", NUnlessExempt}},
  {"22", kAnyModule,      {.APM = off, .Security = off}, {}},
  {"23", kAnyModule,      {.APM = on, .Security = on}, {}},
  {"24", kNoRhoskFlag,    {.APM = on, .Rhosk = on}, {}},
  {"24", kAnyModule,      {.APM = on, .Rhosk = on}, {"-rhosk"}},
  {"25", {"lib/Marrow"},  {.APM = on, .AppPM = on, .Rhosk = off, .firstEngine = on},
                          {"-dynamic", "-train"}, Effect::firstEngine},
  {"26", {"lib/Marrow"},  {.APM = on, .AppPM = on, .Rhosk = off, .firstEngine = off}, {"-dynamic"}},
  {"27", kAnyModule,      {}, {}},
};
// clang-format on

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

bool names(Modules modules, const std::string& path) {
  if (modules.size() == 0) return true;
  for (auto form : modules) {
    if (is(path, form)) return true;
  }
  return false;
}

void append(std::vector<std::string>& out, const Piece& piece, const std::string& path,
            const CommandLineInputs& in) {
  switch (piece.value) {
    case Value::text:
      out.emplace_back(piece.text);
      return;
    case Value::apiKey:
      out.push_back(in.apiKey);
      return;
    case Value::redisAddress:
      out.push_back(concat("-redis=localhost:", in.redisPort));
      return;
    case Value::network:
      if (in.networkEnabled) out.emplace_back("-network");
      return;
    case Value::networkUnlessExempt:
      for (auto exempt : kNetworkExempt) {
        if (path == exempt) return;
      }
      if (in.networkEnabled) out.emplace_back("-network");
      return;
    case Value::trainWhenBuilding:
      if (in.buildMode) out.emplace_back("-train");
      return;
    case Value::autotuner:
      out.push_back(concat("-autotuner=", in.autotuner));
      return;
    case Value::consolePort:
      out.push_back(concat("-console.port=", in.consolePort));
      return;
    case Value::cryptoOff:
      out.push_back(concat("-crypto=", kCryptoOffValue));
      return;
  }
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
  const Facts facts{
      .edition = e, .exporterMode1 = in.glimmerExporterMode == 1, .kelp2Running = in.tableHasKelp2};
  ModuleList list;
  for (const auto& row : kListRules) {
    if (!holds(row.when, facts)) continue;
    if (!row.keepsList) list.paths.assign(row.list.begin(), row.list.end());
    if (!row.notice.empty()) list.notices.emplace_back(row.notice);
  }
  return list;
}

ModuleCommand moduleCommand(const Edition& e, const std::string& path, const CommandLineInputs& in) {
  const Facts facts{.edition = e, .train = in.train, .firstEngine = in.firstEngine, .console = in.console};
  ModuleCommand command;
  command.program = path;
  for (const auto& row : kArgumentRules) {
    if (!names(row.modules, path) || !holds(row.when, facts)) continue;
    for (const auto& piece : row.arguments) append(command.arguments, piece, path, in);
    if (row.effect == Effect::firstEngine) command.firstEngineUsed = true;
    if (row.effect == Effect::interpreter) {
      // "python3-lib/dunmore.py" split at "-": the interpreter, then its script.
      auto dash = path.find('-');
      command.program = path.substr(0, dash);
      command.searchPath = true;
      auto rest = path.substr(dash + 1);
      command.arguments = {rest.substr(0, rest.find('-'))};
    }
    break;
  }
  if (in.crypto == kCryptoOffValue && !e.Glimmer) {
    command.arguments.emplace_back("-crypto");
    command.arguments.emplace_back(kCryptoOffValue);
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
