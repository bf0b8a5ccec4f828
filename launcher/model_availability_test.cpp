#include "model_availability.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vantrel::launcher {
namespace {

using Lines = std::vector<std::string>;

constexpr Edition kMachineIntelligence{.APM = true};
constexpr Edition kSecurity{.Security = true};
constexpr Edition kCv{.CV = true};

std::string logged(const ModeChoice& choice) {
  std::string text;
  for (const auto& [level, line] : choice.logged) text += fmt::format("[{}] {}\n", level, line);
  return text;
}

TEST(ModelAvailabilityTest, ChoiceOverEditionsConfigurationAndModelFiles) {
  const ModeFacts model{.edition = kMachineIntelligence, .engineModel = true};
  const ModeFacts vision{.edition = kCv, .hasImageSource = true, .visionModel = true};
  auto with = [](ModeFacts facts, auto change) {
    change(facts);
    return facts;
  };
  struct Case {
    const char* name;
    ModeFacts facts;
    bool rcEnabled, rootCauseTrain, buildMode;
    Lines printed;
    std::string logged;
  } cases[] = {
      {"model present", model, false, false, false, {"Execute Mode set"}, "[Info] Execute Mode set\n"},
      {"model present, debug",
       with(model, [](auto& f) { f.debug = true; }),
       false,
       false,
       false,
       {"Execute Mode set", "Execute Mode set"},
       "[Info] Execute Mode set\n"},
      {"model missing",
       with(model, [](auto& f) { f.engineModel = false; }),
       false,
       true,
       true,
       {"Training Mode set"},
       "[Info] Model files missing. Setting to Training mode.\n[Info] Training Mode set\n"},
      {"model missing, debug",
       with(model,
            [](auto& f) {
              f.engineModel = false;
              f.debug = true;
            }),
       false,
       true,
       true,
       {"Model files missing. Setting to Training mode.", "Training Mode set"},
       "[Info] Model files missing. Setting to Training mode.\n[Info] Training Mode set\n"},
      {"model missing, root cause on",
       with(model,
            [](auto& f) {
              f.engineModel = false;
              f.rootCauseInSomeGroup = true;
            }),
       true,
       true,
       true,
       {"Training Mode set"},
       "[Info] Model files missing. Setting to Training mode.\n[Info] Training Mode set\n"
       "[Info] Root Cause Enabled\n"},
      {"root cause on, no signature",
       with(model, [](auto& f) { f.rootCauseInSomeGroup = true; }),
       true,
       true,
       true,
       {"Training Mode set"},
       "[Info] Training Mode set\n[Info] Root Cause Enabled\n"},
      {"root cause on, signature present",
       with(model,
            [](auto& f) {
              f.rootCauseInSomeGroup = true;
              f.rootCauseSignature = true;
              f.RootCause_train = true;
            }),
       true,
       false,
       false,
       {"Execute Mode set"},
       "[Info] Execute Mode set\n[Info] Root Cause Enabled\n"},
      {"root cause stays enabled",
       with(model,
            [](auto& f) {
              f.RC_enabled = true;
              f.rootCauseSignature = true;
            }),
       true,
       false,
       false,
       {"Execute Mode set"},
       "[Info] Execute Mode set\n[Info] Root Cause Enabled\n"},
      {"build asked for",
       with(model, [](auto& f) { f.buildModel = true; }),
       false,
       true,
       true,
       {"Training Mode set"},
       "[Info] Training Mode set\n"},
      {"build asked for, security",
       with(model,
            [](auto& f) {
              f.edition = kSecurity;
              f.buildModel = true;
            }),
       false,
       true,
       true,
       {"Training Mode set"},
       "[Info] Training Mode set\n"},
      {"mode 1 keeps Build_mode",
       with(model,
            [](auto& f) {
              f.engineModel = false;
              f.exporterMode = 1;
              f.Build_mode = true;
            }),
       false,
       true,
       true,
       {"Glimmer Mode"},
       "[Info] Model files missing. Setting to Training mode.\n[Info] Glimmer Mode\n"},
      {"mode 1, nothing to build",
       with(model, [](auto& f) { f.exporterMode = 2; }),
       false,
       false,
       false,
       {"Glimmer Mode"},
       "[Info] Glimmer Mode\n"},
      {"vision model present",
       vision,
       false,
       false,
       false,
       {"Execute Mode set"},
       "[Info] Execute Mode set\n"},
      {"vision model missing, debug",
       with(vision,
            [](auto& f) {
              f.visionModel = false;
              f.debug = true;
            }),
       false,
       false,
       true,
       {"Training Mode Set", "Training Mode Set"},
       "[Info] Training Mode Set\n"},
      {"vision build asked for, engine build ignored",
       with(vision,
            [](auto& f) {
              f.visionBuildModel = true;
              f.buildModel = true;
            }),
       false,
       false,
       true,
       {"Training Mode Set"},
       "[Info] Training Mode Set\n"},
      {"vision, root-cause training pending",
       with(vision,
            [](auto& f) {
              f.rootCauseInSomeGroup = true;
              f.RootCause_train = true;
            }),
       true,
       true,
       true,
       {"Training Mode set"},
       "[Info] Training Mode set\n[Info] Root Cause Enabled\n"},
      {"vision build in mode 1",
       with(vision,
            [](auto& f) {
              f.visionModel = false;
              f.exporterMode = 1;
            }),
       false,
       false,
       false,
       {"Glimmer Mode"},
       "[Info] Glimmer Mode\n"},
  };
  for (const auto& c : cases) {
    ModeChoice choice = chooseMode(c.facts);
    EXPECT_FALSE(choice.fatal) << c.name;
    EXPECT_EQ(choice.RC_enabled, c.rcEnabled) << c.name;
    EXPECT_EQ(choice.RootCause_train, c.rootCauseTrain) << c.name;
    EXPECT_EQ(choice.Build_mode, c.buildMode) << c.name;
    EXPECT_EQ(choice.printed, c.printed) << c.name;
    EXPECT_EQ(logged(choice), c.logged) << c.name;
  }
}

TEST(ModelAvailabilityTest, VisionEditionWithoutImageSourceIsFatal) {
  ModeChoice choice = chooseMode({.edition = kCv, .visionModel = true});
  ASSERT_TRUE(choice.fatal);
  EXPECT_NE(choice.fatal->message().find("ImageSources"), std::string::npos);
  EXPECT_TRUE(choice.printed.empty());
}

} // namespace
} // namespace vantrel::launcher
