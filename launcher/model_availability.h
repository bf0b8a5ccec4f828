#pragma once
// The choice between training and execution (modelAvailable) in the editions without AppPM: from
// the configuration and the model files on disk, whether the models must be built, and whether the
// root-cause signatures must be trained. The choice itself is a pure function over the edition, so
// that every edition's table is tested without files; modelAvailable gathers the facts, applies the
// choice to the run state and prints and logs it. Runs on the main flow (start-up, shift change).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher_context.h"
#include "util/error.h"

namespace vantrel::launcher {

struct ModeFacts {
  Edition edition{};
  bool debug = false;
  // Configuration.
  bool buildModel = false;           // AI_general / IsBuildModel
  bool rootCauseInSomeGroup = false; // some Health_groups[] / RootCause / Enabled
  std::int64_t exporterMode = 0;     // Osric_Code / GlimmerExporter / Mode (M)
  bool visionBuildModel = false;     // ComputerVision / IsBuildModel
  bool hasImageSource = false;       // ComputerVision / ImageSources is not empty
  // Files on disk.
  bool engineModel = false;        // data/models/model_1
  bool rootCauseSignature = false; // data/roots/1/types/Normal/signature.csv
  bool visionModel = false;        // data/models/CV/<first AssetID>/CVmodel.pt
  // Run state before the choice.
  bool RC_enabled = false, RootCause_train = false, Build_mode = false;
};

struct ModeChoice {
  bool RC_enabled = false, RootCause_train = false, Build_mode = false;
  std::vector<std::string> printed{};                             // lines on standard output
  std::vector<std::pair<std::string_view, std::string>> logged{}; // (level, message)
  std::optional<Error> fatal{}; // the computer-vision edition without an image source
};

ModeChoice chooseMode(const ModeFacts& facts);

// Sets RC_enabled, RootCause_train and Build_mode; prints and logs the chosen mode. Fails (fatal
// for the caller) only in the computer-vision edition without an image source.
Result<void> modelAvailable(LauncherContext& ctx);

} // namespace vantrel::launcher
