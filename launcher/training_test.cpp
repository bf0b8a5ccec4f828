#include "training.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "child_process.h"
#include "launcher_testbed.h"
#include "support/spawned_program.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel::launcher {
namespace {

using Lines = std::vector<std::string>;
using vantrel::testing::ScopedEnv;

constexpr Edition kMachineIntelligence{.APM = true};
constexpr Edition kRhosk{.APM = true, .Rhosk = true};
constexpr Edition kGlimmer{.APM = true, .Glimmer = true};
constexpr Edition kSecurity{.Security = true};
constexpr Edition kCv{.CV = true};

// A working directory whose lib/ holds the module stand-in under every module name (and the vision
// script), each recording its command line in calls.log; training runs take a millisecond.
class TrainingTest : public ::testing::Test {
 protected:
  TrainingTest() {
    std::filesystem::create_directories("lib");
    for (const char* name : {"Marrow", "Tessel", "Kelp", "Kelp1", "Kelp2", "Kelp-code", "Warden", "Brindle",
                             "Osric-code", "Lattice", "Ferry"}) {
      std::filesystem::copy_file(vantrel::testing::builtProgram("module_standin"),
                                 std::filesystem::path("lib") / name);
    }
    std::filesystem::copy_file(vantrel::testing::sourceDir() / "tools/standins/dunmore.py", "lib/dunmore.py");
    ctx_.options.redis = "6000";
    ctx_.Param.General.APIkey = "KEY";
    ctx_.pacing = Pacing{.moduleWait = std::chrono::milliseconds(1),
                         .tesselSecurityWait = std::chrono::milliseconds(1),
                         .betweenStarts = std::chrono::milliseconds(1),
                         .glimmerKelpGap = std::chrono::milliseconds(1),
                         .securityTrainingSettle = std::chrono::milliseconds(1),
                         .securityModulesSettle = std::chrono::milliseconds(1)};
    ctx_.bus.set = [this](std::string_view key, std::string_view value) {
      std::lock_guard lock(mutex_);
      stored_.push_back(std::string(key) + "=" + std::string(value));
      return success();
    };
    ctx_.bus.publish = [](std::string_view, std::string_view) { return success(); };
  }
  ~TrainingTest() override {
    state_.keep_alive.store(false);
    killAllChildren();
  }

  // The recorded command lines without their process ids, sorted (modules that idle write theirs
  // whenever they get to run).
  Lines calls() const {
    Lines out;
    std::ifstream in("calls.log");
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Waits until `count` command lines were recorded.
  Lines callsOnceThere(std::size_t count) const {
    (void)vantrel::testing::waitUntil([&] { return calls().size() >= count; }, std::chrono::seconds(20));
    return calls();
  }
  std::string log() const { return bed_.log(); }
  static Lines keys(const ProcessTable& table) {
    Lines out;
    for (const auto& [path, pid] : table.entries()) out.push_back(path);
    return out;
  }

  testing::LauncherTestbed bed_;
  ScopedEnv calls_{"VANTREL_STANDIN_CALLS", (bed_.dir.path() / "calls.log").c_str()};
  ScopedEnv quick_{"VANTREL_STANDIN_TRAIN_MS", "1"};
  RunState& state_ = bed_.state;
  LauncherContext& ctx_ = bed_.ctx;
  std::mutex mutex_;
  Lines stored_;
};

TEST_F(TrainingTest, EachEditionRunsItsTrainingPrograms) {
  struct Case {
    const char* name;
    Edition edition;
    std::function<void(LauncherContext&)> setUp;
    Lines table;
    Lines calls;
    Lines models;
  } cases[] = {
      {"machine intelligence with root cause",
       kMachineIntelligence,
       [](auto& ctx) {
         ctx.state.Build_mode.store(true);
         ctx.state.RC_enabled.store(true);
         ctx.state.RootCause_train.store(true);
       },
       {"lib/Kelp1", "lib/Kelp2", "lib/Warden"},
       {"lib/Kelp1", "lib/Kelp2 -VANX_API_KEY KEY -train", "lib/Marrow -train -redis=localhost:6000",
        "lib/Tessel -train -redis=localhost:6000", "lib/Warden"},
       {"data/models/model_1", "data/roots/1/types/Normal/signature.csv"}},
      {"Rhosk",
       kRhosk,
       [](auto& ctx) { ctx.Param.AI_general.IsBuildModel = true; },
       {"lib/Kelp1", "lib/Kelp2", "lib/Warden"},
       {"lib/Kelp1", "lib/Kelp2 -VANX_API_KEY KEY -train -rhosk",
        "lib/Marrow -train -rhosk -redis=localhost:6000", "lib/Warden"},
       {"data/models/model_1"}},
      {"Glimmer with root cause",
       kGlimmer,
       [](auto& ctx) {
         ctx.state.Build_mode.store(true);
         ctx.state.RC_enabled.store(true);
         ctx.state.RootCause_train.store(true);
       },
       {"lib/Kelp1", "lib/Kelp2"},
       {"lib/Kelp1 -redis=localhost:6000",
        "lib/Kelp2 -VANX_API_KEY KEY -crypto=OPENBUS_482 -redis=localhost:6000",
        "lib/Marrow -train -crypto=OPENBUS_482 -redis=localhost:6000",
        "lib/Tessel -train -glimmer -crypto=OPENBUS_482 -redis=localhost:6000"},
       {"data/models/model_1", "data/roots/1/types/Normal/signature.csv"}},
      {"computer vision",
       kCv,
       [](auto& ctx) {
         ctx.state.Build_mode.store(true);
         ctx.Param.ComputerVision.ImageSources = {{.AssetID = "cam-7"}};
         std::filesystem::create_directories("config"); // the vision script reads the asset there
         std::ofstream("config/config.json")
             << R"({"ComputerVision": {"ImageSources": [{"AssetID": "cam-7"}]}})";
       },
       {"lib/Kelp", "lib/Warden"},
       {"lib/Kelp -crypto=OPENBUS_482 -cv -train", "lib/Warden", "lib/dunmore.py --train"},
       {"data/models/CV/cam-7/CVmodel.pt"}},
      {"machine intelligence in mode 1",
       kMachineIntelligence,
       [](auto& ctx) {
         ctx.state.Build_mode.store(true);
         ctx.Param.Osric_Code.GlimmerExporterMode = 1;
       },
       {"lib/Kelp1", "lib/Kelp2", "lib/Warden"},
       {"lib/Kelp1", "lib/Kelp2 -VANX_API_KEY KEY -train", "lib/Warden"},
       {}},
      {"delivered edition trains inside the engine",
       kDeliveredEdition,
       [](auto& ctx) { ctx.Param.AI_general.IsBuildModel = true; },
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("data/models");
    std::filesystem::remove_all("data/roots");
    std::filesystem::remove("calls.log");
    std::filesystem::remove_all("data/logs");
    std::filesystem::create_directories("data/logs");
    killAllChildren();
    state_.Build_mode.store(false);
    state_.RC_enabled.store(false);
    state_.RootCause_train.store(false);
    state_.train.store(true);
    ctx_.Param = {};
    ctx_.Param.General.APIkey = "KEY";
    ctx_.edition = c.edition;
    c.setUp(ctx_);

    auto table = trainingMode(ctx_);
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(keys(*table), c.table);
    EXPECT_EQ(callsOnceThere(c.calls.size()), c.calls);
    for (const auto& model : c.models) EXPECT_TRUE(std::filesystem::exists(model)) << model;
    const bool trained = !c.models.empty();
    const bool skipped = ctx_.Param.Osric_Code.GlimmerExporterMode == 1;
    EXPECT_EQ(state_.Build_mode.load(), skipped); // training, once run, sets execute mode
    EXPECT_EQ(log().find("[-] Training complete!\n") != std::string::npos, trained);
    if (c.edition.APM && !c.edition.AppPM && !c.edition.Glimmer) {
      EXPECT_FALSE(state_.train.load()); // later Kelp2 starts do not train
    }
  }
}

TEST_F(TrainingTest, FailedTrainingIsFatalAfterItsLogLine) {
  struct Case {
    const char* name;
    Edition edition;
    const char* fail;
    const char* crash;
    bool rootCause;
    const char* logLine; // in the launcher log
    bool fatal;
  } cases[] = {
      {"engine fails", kMachineIntelligence, "Marrow", "", false, "[!] Training error!exit status 3\n", true},
      {"engine crashes", kRhosk, "", "Marrow", false, "[!] Training error!signal: Aborted\n", true},
      {"root cause fails", kMachineIntelligence, "Tessel", "", true,
       "[!] Error training RootCause exit status 3\n", true},
      {"Glimmer engine fails", kGlimmer, "Marrow", "", false, "[!] Error training Engine exit status 3\n",
       true},
      {"vision script fails", kCv, "dunmore", "", false, "", true},
      {"root cause cannot start", kMachineIntelligence, "", "", true,
       "[!] Failed to start Analytics training :fork/exec lib/Tessel: exec format error\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("data/logs");
    std::filesystem::create_directories("data/logs");
    ScopedEnv fail("VANTREL_STANDIN_FAIL", c.fail);
    ScopedEnv crash("VANTREL_STANDIN_CRASH", c.crash);
    ctx_.edition = c.edition;
    state_.Build_mode.store(true);
    state_.RC_enabled.store(c.rootCause);
    state_.RootCause_train.store(c.rootCause);
    const bool brokenTessel = !c.fatal;
    if (brokenTessel) std::ofstream("lib/Tessel", std::ios::trunc) << "not a program\n";
    std::filesystem::create_directories("config");
    std::ofstream("config/config.json") << R"({"ComputerVision": {"ImageSources": [{"AssetID": "a"}]}})";

    auto table = trainingMode(ctx_);
    EXPECT_EQ(!table, c.fatal) << (table ? "" : table.error().message());
    EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    EXPECT_EQ(log().find("Training complete!") == std::string::npos, c.fatal);
    if (brokenTessel) {
      std::filesystem::copy_file(vantrel::testing::builtProgram("module_standin"), "lib/Tessel",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    killAllChildren();
  }
  EXPECT_NE(bed_.printed().find("Training error! exit status 3\n"), std::string::npos);
}

// The security edition seeds its health keys, starts its modules into the table and trains the
// engine; whatever happened, it ends with the nominal bounds.
TEST_F(TrainingTest, SecurityEditionSeedsItsKeysThenTrains) {
  ctx_.edition = kSecurity;
  ctx_.Param.Networking.Enabled = true;
  ctx_.Param.AI_general.IsBuildModel = true;
  auto table = trainingMode(ctx_);
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_EQ(keys(*table), (Lines{"lib/Brindle", "lib/Ferry", "lib/Kelp-code", "lib/Lattice", "lib/Osric-code",
                                 "lib/Tessel", "lib/Warden"}));
  EXPECT_EQ(callsOnceThere(8),
            (Lines{"lib/Brindle -security -network", "lib/Ferry -VANX_API_KEY KEY -security -network",
                   "lib/Kelp-code -VANX_API_KEY KEY -security -network", "lib/Lattice -security",
                   "lib/Marrow -train -security -network", "lib/Osric-code -security -network",
                   "lib/Tessel -security -network", "lib/Warden -security"}));
  Lines expected = {"Vantrel_Tala_QX=" + talaInstantText(), "1_HS=1", "2_HS=1", "VANX="};
  for (int i = 0; i <= 13; ++i) {
    for (auto [bound, value] : {std::pair{"U", "2"}, {"L", "0"}, {"R", "1"}})
      expected.push_back(fmt::format("security_{}_{}={}", i, bound, value));
  }
  for (int i = 14; i <= 19; ++i) {
    for (auto [bound, value] : {std::pair{"U", "2"}, {"L", "0"}, {"R", "1"}})
      expected.push_back(fmt::format("monitoring_{}_{}={}", i, bound, value));
  }
  for (const char* key : {"AI_nominal_R=1", "AI_nominal_U=2", "AI_nominal_L=0", "HS_Reset=1",
                          "AI_nominal_R=1", "AI_nominal_U=2", "AI_nominal_L=0"})
    expected.emplace_back(key);
  EXPECT_EQ(stored_, expected);
  EXPECT_NE(bed_.printed().find("Marrow starting training\n"), std::string::npos);
  EXPECT_NE(log().find("[-] Training started\n"), std::string::npos);
}

TEST(TalaInstantTest, IsTheFixedInstantInTheLocalZone) {
  {
    ScopedEnv zone("TZ", "CET-1"); // a zone rule needs no zone database
    ::tzset();
    EXPECT_EQ(talaInstantText(), "2009-11-10 13:40:52.039812612 +0100 CET");
  }
  {
    ScopedEnv zone("TZ", "UTC0");
    ::tzset();
    EXPECT_EQ(talaInstantText(), "2009-11-10 12:40:52.039812612 +0000 UTC");
  }
  ::tzset();
}

} // namespace
} // namespace vantrel::launcher
