#include "util/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vantrel::options {
namespace {

// A private option set per test, so the cases do not see the process-wide options.
struct Fixture {
  // Must stay the first member: members are initialised in declaration order, and the three
  // options below register themselves in this set.
  OptionSet set;
  TextOption crypto{"crypto", "None", "Used for internal cryptography", set};
  // Empty help and an empty default cover the case where the usage text has only a name line.
  TextOption key{"VANX_API_KEY", "", "", set};
  BoolOption cv{"cv", false, "bool flag for enabling/disabling cv", set};
};

// A row lists the expected value of every option in the fixture, so it also shows that options not
// mentioned keep their defaults.
struct FormCase {
  std::vector<std::string> args;
  std::string crypto;
  std::string key;
  bool cv;
  std::vector<std::string> positional;
};

TEST(OptionsTest, AcceptedFormsSetTheirOptions) {
  const FormCase cases[] = {
      {{}, "None", "", false, {}},
      {{"-crypto=OPENBUS_482"}, "OPENBUS_482", "", false, {}},
      {{"-crypto", "OPENBUS_482"}, "OPENBUS_482", "", false, {}},
      {{"--crypto=x"}, "x", "", false, {}},
      {{"-crypto="}, "", "", false, {}},
      {{"-crypto=a=b"}, "a=b", "", false, {}},
      {{"-VANX_API_KEY", "k1", "-cv"}, "None", "k1", true, {}},
      {{"-cv", "-VANX_API_KEY", "-cv"},
       "None",
       "-cv",
       true,
       {}}, // a text option takes the next argument whatever it is
      {{"-cv=false"}, "None", "", false, {}},
      {{"-cv=T"}, "None", "", true, {}},
      {{"-cv", "rest", "-crypto=x"},
       "None",
       "",
       true,
       {"rest", "-crypto=x"}}, // a bool never takes the next argument
      {{"--", "-crypto=x"}, "None", "", false, {"-crypto=x"}},
  };
  for (const auto& c : cases) {
    // All rows share the checks below, so the trace is what names the failing argument list.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Built anew for each row; otherwise a flag set by one row would still be set in the next.
    Fixture f;
    ParseOutcome outcome = f.set.parse(c.args);
    ASSERT_EQ(outcome.status, ParseOutcome::Status::Ok) << outcome.message;
    EXPECT_EQ(f.crypto.value(), c.crypto);
    EXPECT_EQ(f.key.value(), c.key);
    EXPECT_EQ(f.cv.value(), c.cv);
    EXPECT_EQ(outcome.positional, c.positional);
  }
}

TEST(OptionsTest, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Status status;
    std::string message;
  };
  // In the second row the message names "-nope" without its "=1", since the value is split off
  // before the lookup. Rows asking for help expect an empty message, because only errors fill it.
  const Case cases[] = {
      {{"-nope"}, ParseOutcome::Status::Error, "flag provided but not defined: -nope"},
      {{"-cv", "-nope=1"}, ParseOutcome::Status::Error, "flag provided but not defined: -nope"},
      {{"-crypto"}, ParseOutcome::Status::Error, "flag needs an argument: -crypto"},
      {{"-cv=maybe"}, ParseOutcome::Status::Error, "invalid boolean value \"maybe\" for -cv: parse error"},
      {{"---cv"}, ParseOutcome::Status::Error, "bad flag syntax: ---cv"},
      {{"-h"}, ParseOutcome::Status::Help, ""},
      {{"-cv", "-help"}, ParseOutcome::Status::Help, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Fixture f;
    ParseOutcome outcome = f.set.parse(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST(OptionsTest, UsageListsEveryOptionWithHelpAndDefault) {
  Fixture f;
  // The order is by byte value: 'V' comes before 'c', and "crypto" before "cv" because 'r' is less
  // than 'v'. The false default of cv is not printed.
  EXPECT_EQ(f.set.usage("apmfeed"),
            "Usage of apmfeed:\n"
            "  -VANX_API_KEY string\n"
            "  -crypto string\n"
            "    \tUsed for internal cryptography (default \"None\")\n"
            "  -cv\n"
            "    \tbool flag for enabling/disabling cv\n");
}

TEST(OptionsTest, SetChangesARegisteredOptionOnly) {
  Fixture f;
  ASSERT_TRUE(f.set.set("cv", "true"));
  EXPECT_TRUE(f.cv.value());
  // "yes" is not among the accepted boolean spellings, so the value is refused although the option
  // exists; the next check fails on the name instead.
  EXPECT_FALSE(f.set.set("cv", "yes"));
  EXPECT_FALSE(f.set.set("absent", "1"));
}

// The exiting wrapper over the process-wide set: unknown options end with status 2 and the option
// list, "-h" with status 0. Options registered by other files of the program join that list.
TEST(OptionsDeathTest, CommandLineExitStatus) {
  static const BoolOption lateOption{"options_test_flag", false, "registered by a test"};
  const char* unknown[] = {"prog", "-no_such_option"};
  EXPECT_EXIT(
      {
        setCommandLine(2, unknown);
        parseCommandLineOrExit();
      },
      ::testing::ExitedWithCode(2),
      "flag provided but not defined: -no_such_option\nUsage of prog:(.|\n)*-options_test_flag");
  const char* help[] = {"/usr/bin/prog", "-h"};
  EXPECT_EXIT(
      {
        setCommandLine(2, help);
        parseCommandLineOrExit();
        std::exit(5);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setCommandLine(2, help);
        setProgramSummary("prog: a program of the tests");
        // The help goes to standard output; the death test matches standard error.
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        parseCommandLineOrExit();
      },
      ::testing::ExitedWithCode(0), "^prog: a program of the tests\nUsage of prog:\n");
  setProgramSummary("");
  const char* fine[] = {"prog", "-options_test_flag"};
  setCommandLine(2, fine);
  parseCommandLineOrExit();
  EXPECT_TRUE(lateOption.value());
  EXPECT_EQ(programName(), "prog");
}

} // namespace
} // namespace vantrel::options
