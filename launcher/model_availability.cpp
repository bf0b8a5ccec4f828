#include "model_availability.h"

#include "launcher_constants.h"
#include "launcher_log.h"

namespace vantrel::launcher {
namespace {

bool exists(std::string_view path) {
  auto found = fileExists(std::string(path));
  return found && *found; // a file that cannot be examined counts as missing
}

} // namespace

ModeChoice chooseMode(const ModeFacts& f) {
  ModeChoice c{.RC_enabled = f.RC_enabled || f.rootCauseInSomeGroup,
               .RootCause_train = f.RootCause_train,
               .Build_mode = f.Build_mode};
  auto say = [&](std::string_view line, int times = 1) {
    for (int i = 0; i < times; ++i) c.printed.emplace_back(line);
  };
  auto log = [&](std::string_view line) { c.logged.emplace_back(kInfo, std::string(line)); };

  bool visionBuild = false;
  bool build = false;
  if (f.edition.CV) {
    if (!f.hasImageSource) {
      c.fatal =
          Error("the computer-vision edition needs an image source: ComputerVision / ImageSources is empty");
      return c;
    }
    visionBuild = f.visionBuildModel || !f.visionModel;
  } else if (f.buildModel) {
    c.RootCause_train = true;
    build = true;
  } else {
    if (f.rootCauseSignature) c.RootCause_train = false;
    if (f.engineModel) {
      if (c.RC_enabled && !f.rootCauseSignature) {
        c.RootCause_train = true;
        build = true;
      }
    } else {
      c.RootCause_train = true;
      if (f.debug) say("Model files missing. Setting to Training mode.");
      log("Model files missing. Setting to Training mode.");
      build = true;
    }
  }

  const bool m0 = f.exporterMode == 0;
  if (f.edition.CV && visionBuild && m0) {
    say("Training Mode Set", f.debug ? 2 : 1);
    log("Training Mode Set");
    c.Build_mode = true;
  } else if (!build && m0 && !c.RC_enabled) {
    say("Execute Mode set", f.debug ? 2 : 1);
    log("Execute Mode set");
    c.Build_mode = false;
  } else if (!build && m0 && c.RootCause_train) {
    say("Training Mode set");
    log("Training Mode set");
    log("Root Cause Enabled");
    c.Build_mode = true;
  } else if (!build && m0) {
    say("Execute Mode set");
    log("Execute Mode set");
    log("Root Cause Enabled");
    c.Build_mode = false;
  } else if (!m0) {
    say("Glimmer Mode");
    log("Glimmer Mode");
  } else {
    say("Training Mode set");
    log("Training Mode set");
    if (c.RC_enabled) log("Root Cause Enabled");
    c.Build_mode = true;
  }
  return c;
}

Result<void> modelAvailable(LauncherContext& ctx) {
  const mainjason& p = ctx.Param;
  ModeFacts facts{.edition = ctx.edition,
                  .debug = ctx.options.debug,
                  .buildModel = p.AI_general.IsBuildModel,
                  .exporterMode = p.Osric_Code.GlimmerExporterMode,
                  .visionBuildModel = p.ComputerVision.IsBuildModel,
                  .hasImageSource = !p.ComputerVision.ImageSources.empty(),
                  .engineModel = exists(kEngineModelFile),
                  .rootCauseSignature = exists(kRootCauseSignatureFile),
                  .RC_enabled = ctx.state.RC_enabled,
                  .RootCause_train = ctx.state.RootCause_train,
                  .Build_mode = ctx.state.Build_mode};
  for (const auto& group : p.Health_groups) facts.rootCauseInSomeGroup |= group.RootCauseEnabled;
  if (facts.hasImageSource) {
    facts.visionModel = exists(std::string(kVisionModelFolder) +
                               p.ComputerVision.ImageSources.front().AssetID + std::string(kVisionModelName));
  }
  ModeChoice choice = chooseMode(facts);
  if (choice.fatal) return *choice.fatal;
  for (const auto& line : choice.printed) ctx.print(line);
  for (const auto& [level, line] : choice.logged) ilog(line, level);
  ctx.state.RC_enabled.store(choice.RC_enabled);
  ctx.state.RootCause_train.store(choice.RootCause_train);
  ctx.state.Build_mode.store(choice.Build_mode);
  return success();
}

} // namespace vantrel::launcher
