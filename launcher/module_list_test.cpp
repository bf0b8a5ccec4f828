/*
 * Checks module lists, command lines, the execute rule and masking against literal expected text.
 * The list cases compare paths and notices exactly, including order. The delivered sequence feeds
 * moduleListFor into moduleCommand and carries firstEngine from one call to the next, as a caller
 * has to, while the rule table calls moduleCommand once per case with independent inputs. The
 * helper line() flattens a command into one unmasked string for these comparisons.
 */
#include "module_list.h"

#include <gtest/gtest.h>

namespace vantrel::launcher {
namespace {

using Paths = std::vector<std::string>;

constexpr Edition kMachineIntelligence{.APM = true};
constexpr Edition kRhosk{.APM = true, .Rhosk = true};
constexpr Edition kSecurity{.Security = true};
// Glimmer needs APM beside it to get its own module list; with Security instead it only adds a
// notice.
constexpr Edition kGlimmer{.APM = true, .Glimmer = true};
constexpr Edition kCv{.CV = true};
// In moduleListFor, NO_KELP counts only together with AppPM and LOCAL_ONLY, where it drops
// lib/Kelp1.
constexpr Edition kNoKelp{.APM = true, .AppPM = true, .LOCAL_ONLY = true, .NO_KELP = true};
constexpr Edition kClustered{.APM = true, .AppPM = true};

// Each case is one route through moduleListFor. The delivered edition is also run with mode 1,
// because the AppPM block comes after the mode check and must overwrite its result; the two
// Security cases with a notice must keep the normal list.
TEST(ModuleListTest, ListPerEdition) {
  struct Case {
    const char* name;
    Edition edition;
    ModuleListInputs inputs;
    Paths paths;
    Paths notices;
  } cases[] = {
      {"delivered",
       kDeliveredEdition,
       {},
       {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Kelp1",
        "lib/Ferry"},
       {}},
      {"delivered ignores mode 1",
       kDeliveredEdition,
       {.glimmerExporterMode = 1},
       {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Kelp1",
        "lib/Ferry"},
       {}},
      {"no kelp",
       kNoKelp,
       {},
       {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Ferry"},
       {}},
      {"clustered",
       kClustered,
       {},
       {"lib/Warden", "lib/Osric2_Alert", "lib/Osric2_Output", "lib/Marrow", "lib/Marrow", "lib/Culvert",
        "lib/Kelp1"},
       {}},
      {"machine intelligence",
       kMachineIntelligence,
       {},
       {"lib/Marrow", "lib/Tessel", "lib/Osric2", "lib/Ferry"},
       {}},
      {"machine intelligence mode 1", kMachineIntelligence, {.glimmerExporterMode = 1}, {"lib/Ferry"}, {}},
      {"security",
       kSecurity,
       {},
       {"lib/Brindle", "lib/Marrow", "lib/Tessel", "lib/Osric-code", "lib/Lattice", "lib/Ferry"},
       {}},
      {"security mode 1",
       kSecurity,
       {.glimmerExporterMode = 1},
       {"lib/Brindle", "lib/Marrow", "lib/Tessel", "lib/Osric-code", "lib/Lattice", "lib/Ferry"},
       {"Can not run Debug mode with Security - Executing Normal operation"}},
      {"security glimmer",
       Edition{.Security = true, .Glimmer = true},
       {},
       {"lib/Brindle", "lib/Marrow", "lib/Tessel", "lib/Osric-code", "lib/Lattice", "lib/Ferry"},
       {"Can not run Glimmer mode with Security - Executing Normal operation"}},
      {"glimmer", kGlimmer, {}, {"lib/Tessel", "lib/Marrow", "lib/Kelp2", "lib/Kelp1"}, {}},
      {"glimmer with Kelp2 running", kGlimmer, {.tableHasKelp2 = true}, {"lib/Tessel", "lib/Marrow"}, {}},
      {"computer vision", kCv, {}, {"python3-lib/dunmore.py", "lib/Osric2", "lib/Ferry"}, {}},
      {"no edition", Edition{}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto list = moduleListFor(c.edition, c.inputs);
    EXPECT_EQ(list.paths, c.paths) << c.name;
    EXPECT_EQ(list.notices, c.notices) << c.name;
  }
}

std::string line(const ModuleCommand& command) {
  std::string text = command.program;
  for (const auto& a : command.arguments) text += " " + a;
  return text;
}

// Covers what passes between calls: the two lib/Marrow entries must come out different although
// path and edition are the same.
TEST(ModuleCommandTest, DeliveredStartSequence) {
  // Only the exact spelling "OPENBUS_482" counts as off; the lower-case one must act like "None".
  for (std::string crypto : {"None", "OPENBUS_482", "openbus_482"}) {
    CommandLineInputs inputs{.apiKey = "KEY", .redisPort = "5005", .crypto = crypto};
    std::vector<std::string> lines;
    for (const auto& path : moduleListFor(kDeliveredEdition, {}).paths) {
      auto command = moduleCommand(kDeliveredEdition, path, inputs);
      // Without this hand-over the second lib/Marrow would also come out with -train.
      if (command.firstEngineUsed) inputs.firstEngine = false;
      lines.push_back(line(command));
    }
    lines.push_back(line(moduleCommand(kDeliveredEdition, "lib/Marrow", inputs))); // a restart
    // The leading space belongs to the suffix, so an empty suffix leaves no trailing blank in the
    // expected lines.
    std::string off = crypto == "OPENBUS_482" ? " -crypto OPENBUS_482" : "";
    EXPECT_EQ(lines,
              (Paths{"lib/Warden" + off, "lib/Osric2_Alert" + off, "lib/Osric2_Output" + off,
                     "lib/Marrow -dynamic -train" + off, "lib/Marrow -dynamic" + off, "lib/Kelp1" + off,
                     "lib/Ferry -VANX_API_KEY KEY" + off, "lib/Marrow -dynamic" + off}))
        << crypto;
  }
}

// The numbered labels run in the order of moduleCommand's branches, so a failure points to its
// branch. Cases 2 to 5 share one branch and cover the four combinations of train and Rhosk.
TEST(ModuleCommandTest, ArgumentRulesAcrossEditions) {
  const CommandLineInputs base{
      .apiKey = "K", .redisPort = "6000", .autotuner = "out.csv", .consolePort = "9000"};
  // Each call copies base, so a change made for one variant cannot leak into another.
  auto with = [&](auto change) {
    CommandLineInputs inputs = base;
    change(inputs);
    return inputs;
  };
  const auto network = with([](auto& i) { i.networkEnabled = true; });
  // Despite its name this variant turns train off, so cases 4 and 5 expect no -train.
  const auto trained = with([](auto& i) { i.train = false; });
  // Networking is on as well, to show that the console branch for lib/Lattice adds no -network.
  const auto console = with([](auto& i) {
    i.console = true;
    i.networkEnabled = true;
  });
  const auto build = with([](auto& i) { i.buildMode = true; });
  // Case 8 uses this to show that Glimmer keeps a single "-crypto=" argument, while the "crypto
  // off" case gets the two-argument form at the end.
  const auto cryptoOff = with([](auto& i) { i.crypto = "OPENBUS_482"; });
  // The Windows paths test two mechanisms: lib\Ferry.exe is matched through is(), while
  // lib\Halvard.exe is compared literally in the exempt list. "25 needs AppPM" fits no branch, so
  // its arguments stay empty.
  struct Case {
    const char* rule;
    Edition edition;
    std::string path;
    CommandLineInputs inputs;
    std::string expected;
  } cases[] = {
      {"1", kSecurity, "lib/Kelp-code", network, "lib/Kelp-code -VANX_API_KEY K -security -network"},
      {"2", kRhosk, "lib/Kelp2", base, "lib/Kelp2 -VANX_API_KEY K -train -rhosk"},
      {"3", kMachineIntelligence, "lib/Kelp2", base, "lib/Kelp2 -VANX_API_KEY K -train"},
      {"4", kRhosk, "lib/Kelp2", trained, "lib/Kelp2 -VANX_API_KEY K -rhosk"},
      {"5", kMachineIntelligence, "lib/Kelp-code", trained, "lib/Kelp-code -VANX_API_KEY K"},
      {"6", kCv, "lib/Kelp2", base, "lib/Kelp2"},
      {"7", kCv, "lib/Kelp", build, "lib/Kelp -crypto=OPENBUS_482 -cv -train"},
      {"8", kGlimmer, "lib/Kelp2", cryptoOff,
       "lib/Kelp2 -VANX_API_KEY K -crypto=OPENBUS_482 -redis=localhost:6000"},
      {"9", kGlimmer, "lib/Kelp1", base, "lib/Kelp1 -redis=localhost:6000"},
      {"10", kSecurity, "lib/Ferry", network, "lib/Ferry -VANX_API_KEY K -security -network"},
      {"11", kRhosk, "lib/Ferry", base, "lib/Ferry -VANX_API_KEY K"},
      {"12", kCv, "lib/Ferry", base, "lib/Ferry"},
      {"13", kSecurity, "lib/Osric-code", network, "lib/Osric-code -security -network"},
      {"14", kCv, "lib/Osric2", base, "lib/Osric2 -crypto=OPENBUS_482 -cv"},
      {"15", kSecurity, "lib/Tessel", base, "lib/Tessel -security"},
      {"16", kGlimmer, "lib/Tessel", base,
       "lib/Tessel -glimmer -crypto=OPENBUS_482 -redis=localhost:6000 -autotuner=out.csv"},
      {"17", kSecurity, "lib/Marrow", network, "lib/Marrow -security -network"},
      {"18", kGlimmer, "lib/Marrow", base, "lib/Marrow -crypto=OPENBUS_482 -redis=localhost:6000"},
      {"19", kCv, "python3-lib/dunmore.py", base, "python3 lib/dunmore.py"},
      {"20", kSecurity, "lib/Lattice", console, "lib/Lattice -security -console -console.port=9000"},
      {"21", kSecurity, "lib/Brindle", network, "lib/Brindle -security -network"},
      {"21 exempt", kSecurity, "lib/Lattice", network, "lib/Lattice -security"},
      {"21 windows", kSecurity, "lib\\Halvard.exe", network, "lib\\Halvard.exe -security"},
      {"22", kCv, "lib/Warden", base, "lib/Warden"},
      {"23", Edition{.APM = true, .Security = true}, "lib/Marrow", base, "lib/Marrow"},
      {"24", kRhosk, "lib/Marrow", base, "lib/Marrow -rhosk"},
      {"24 exempt", kRhosk, "lib/Warden", base, "lib/Warden"},
      {"25 needs AppPM", kMachineIntelligence, "lib/Marrow", base, "lib/Marrow"},
      {"windows form", kDeliveredEdition, "lib\\Ferry.exe", base, "lib\\Ferry.exe -VANX_API_KEY K"},
      {"crypto off", kRhosk, "lib/Ferry", cryptoOff, "lib/Ferry -VANX_API_KEY K -crypto OPENBUS_482"},
  };
  for (const auto& c : cases) {
    auto command = moduleCommand(c.edition, c.path, c.inputs);
    EXPECT_EQ(line(command), c.expected) << "rule " << c.rule;
    // The executable search path is for the interpreter case alone.
    EXPECT_EQ(command.searchPath, c.path == "python3-lib/dunmore.py") << "rule " << c.rule;
  }
}

// Three separate reasons give false: the delivered edition, the Glimmer switch, and a path that
// names an interpreter with its script. The true case has none of them.
TEST(ModuleCommandTest, ExecutableModeOnlyOutsideDeliveredAndGlimmer) {
  EXPECT_FALSE(makesModuleExecutable(kDeliveredEdition, "lib/Ferry"));
  EXPECT_FALSE(makesModuleExecutable(kGlimmer, "lib/Ferry"));
  EXPECT_TRUE(makesModuleExecutable(kSecurity, "lib/Ferry"));
  EXPECT_FALSE(makesModuleExecutable(kCv, "python3-lib/dunmore.py"));
}

TEST(ModuleCommandTest, DebugFormsMaskTheApiKey) {
  // Flag and key are separate arguments here, so the key is masked by whole-argument equality and
  // the flag name stays readable.
  auto command = moduleCommand(kDeliveredEdition, "lib/Ferry", {.apiKey = "s3cret", .crypto = "OPENBUS_482"});
  EXPECT_EQ(maskedCommandLine(command, "s3cret"), "lib/Ferry -VANX_API_KEY ******** -crypto OPENBUS_482");
  EXPECT_EQ(maskedArgumentList(command, "s3cret"), "[-VANX_API_KEY ******** -crypto OPENBUS_482]");
  // Searches for the key anywhere in the line, so the check does not depend on the mask or the
  // argument order.
  auto glimmer = moduleCommand(kGlimmer, "lib/Kelp2", {.apiKey = "s3cret"});
  EXPECT_EQ(maskedCommandLine(glimmer, "s3cret").find("s3cret"), std::string::npos);
  // An empty key turns masking off, which must give the plain line.
  EXPECT_EQ(maskedCommandLine(command, ""), line(command));
}

} // namespace
} // namespace vantrel::launcher
