#include "local_ui.h"

#include <vector>

#include "child_process.h"
#include "launcher_log.h"
#include "module_list.h"
#include "startup.h"
#include "util/parse_text.h"
#include "util/quote.h"

namespace vantrel::launcher {
namespace {

constexpr std::string_view kJavaMissing =
    "Java not installed! Please ensure that you install minimum Java version 17 or a later version";
constexpr std::int64_t kMinimumJava = 17;

// The console option decides in every edition that has a UI.
bool hasLocalUI(const LauncherContext& ctx) {
  return (ctx.edition.Security || ctx.edition.APM) && ctx.options.console;
}

// The Java command, its output and error output together, and whether it ran and succeeded.
struct JavaRun {
  bool ok = false;
  std::string output;
};
JavaRun runJavaVersion(const std::string& java) {
  auto child = spawnChild(java, {"-version"}, {.searchPath = true, .collectOutput = true});
  if (!child) return {};
  ChildExit exit = (*child)->wait();
  return {.ok = exit.success(), .output = std::move(exit.errorOutput)};
}

void printAndLogError(LauncherContext& ctx, std::string_view line) {
  ctx.print(line);
  ilog(line, kError);
}

} // namespace

Result<JavaVersion> readJavaVersion(std::string_view output) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; pieces.size() < 3;) {
    auto space = output.find(' ', start);
    pieces.push_back(output.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  if (pieces.size() < 3) {
    return Error("the Java runtime's -version output has fewer than three words: " +
                 text::quote(output.substr(0, 80)));
  }
  std::string_view piece = pieces[2];
  // One log line per event: the piece ends where the runtime's first line ends.
  piece = piece.substr(0, piece.find_first_of("\r\n"));
  JavaVersion found{.shown = std::string(piece)};
  std::string_view major = piece.substr(0, piece.find('.'));
  while (!major.empty() && major.front() == '"') major.remove_prefix(1);
  while (!major.empty() && major.back() == '"') major.remove_suffix(1);
  if (auto number = text::parseInt64(major)) {
    found.major = *number;
    found.parsed = true;
  }
  return found;
}

Result<bool> checkPrerequisite(LauncherContext& ctx) {
  if (ctx.edition.APM || !ctx.edition.Security || !ctx.options.console) return true;
  const std::string& java = ctx.options.javapath;
  JavaRun run = runJavaVersion(java);
  if (!run.ok) {
    printAndLogError(ctx, kJavaMissing);
    EndApplication(ctx);
    return false;
  }
  auto runtime = readJavaVersion(run.output);
  if (!runtime) return runtime.error();
  if (!runtime->parsed) ilog("Error parsing Java version", kError);
  if (runtime->major >= kMinimumJava) {
    ctx.state.JavaCommand.store(java);
    return true;
  }
  printAndLogError(ctx, "Java version found: " + runtime->shown +
                            ". Please ensure that you install minimum Java version 17 or a later version");
  EndApplication(ctx);
  return false;
}

void launchLocalUI(LauncherContext& ctx) {
  if (!hasLocalUI(ctx)) return;
  if (ctx.options.debug) {
    // The port in this line is the default one, whatever the option says.
    ctx.print("Launching UI on localhost:8989");
    ilog("Launching UI on localhost:8989", kInfo);
  }
  const std::string key = ctx.apiKey();
  // Editions without the Java check take the javapath option as it is.
  std::string java = ctx.state.JavaCommand.loadOr();
  if (java.empty()) java = ctx.options.javapath;
  ModuleCommand command{.program = java,
                        .arguments = {"-jar", "-Dserver.port=" + ctx.options.consolePort, "lib/pikel.jar",
                                      "pikel-view", "--vanx-api-key=" + key, "&"},
                        .searchPath = true};
  if (ctx.options.debug) ilog(maskedCommandLine(command, key), kInfo);
  auto child = spawnChild(command.program, command.arguments, {.searchPath = true});
  if (!child) {
    ilog("Unable to start the local UI: " + child.error().message(), kError);
    return;
  }
  std::shared_ptr<ChildProcess> ui = *child;
  ctx.state.UIPID.store(ui->pid());
  ctx.reapers.add("localUI", [ui] { (void)ui->wait(); }); // the UI's end is not acted on
}

void killLocalUI(LauncherContext& ctx) {
  if (!hasLocalUI(ctx)) return;
  if (ctx.options.debug) {
    ctx.print("Killing UI on localhost:8989");
    ilog("Killing UI on localhost:8989", kInfo);
  }
  const int ui = ctx.state.UIPID.load();
  if (ui <= 0) return; // it could not be started
  if (auto killed = killProcessId(ui); !killed && ctx.options.debug) {
    ctx.print(killed.error().message());
    ilog(killed.error().message(), kError);
  }
}

} // namespace vantrel::launcher
