/*
 * Tests the log functions against real files in a temporary working directory. The fixture sets
 * the time zone to UTC and changes the directory, because the code under test uses local time and
 * relative paths. Tests that need exact stamps install their own clock, which the fixture removes
 * afterwards; the cleaner is given its `now` as an argument instead.
 */
#include "launcher_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vantrel::launcher {
namespace {

using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using testing::TempDir;

class LogTest : public ::testing::Test {
 protected:
  // The members are already built when the body runs, so tzset reads the UTC setting; localtime_r
  // need not read TZ by itself.
  LogTest() : tz_("TZ", "UTC"), cwd_(dir_.path()) { tzset(); }
  ~LogTest() override {
    // The clocks installed by the tests refer to their local `now`, which is gone by this point,
    // so the clock must be removed before anything logs again.
    setLogClockForTest(nullptr);
    tzset();
  }

  static LogClock::time_point at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, matching the fixture's zone, so the stamps in the log show
    // the same numbers as the arguments.
    return LogClock::from_time_t(timegm(&t));
  }

  // The order matters: cwd_ is built from dir_.path(), and members are destroyed in reverse, so
  // cwd_ goes before the folder it points to.
  TempDir dir_;
  ScopedEnv tz_;
  ScopedWorkingDir cwd_;
};

TEST_F(LogTest, LinesCarryDateTimeAndTheMarkOfTheirLevel) {
  ASSERT_TRUE(MakeDir("data/logs"));
  auto now = at(2026, 3, 9, 14, 5, 7);
  setLogClockForTest([&] { return now; });
  // The "ERROR" case shows that level words are matched with their letter case: it gets no mark.
  struct Case {
    std::string_view level;
    std::string expected;
  } cases[] = {
      {kError, "2026/03/09 14:05:07 [!] message\n"}, {kInfo, "2026/03/09 14:05:07 [-] message\n"},
      {kAlert, "2026/03/09 14:05:07 [*] message\n"}, {kInfoLower, "2026/03/09 14:05:07 message\n"},
      {"ERROR", "2026/03/09 14:05:07 message\n"},
  };
  std::string expectedFile;
  for (const auto& c : cases) {
    ilog("message", c.level);
    expectedFile += c.expected;
  }
  // Comparing the whole file also proves that the lines are in call order and that nothing else
  // was written.
  EXPECT_EQ(dir_.read("data/logs/vantrel-main-2026-03-09.log"), expectedFile);
}

TEST_F(LogTest, TheFileChangesAtMidnight) {
  ASSERT_TRUE(MakeDir("data/logs"));
  auto now = at(2026, 3, 9, 23, 59, 59);
  setLogClockForTest([&] { return now; });
  ilog("before", kInfo);
  // The clock holds `now` by reference, so this moves it from 23:59:59 to 00:00:00 on 10 March.
  now += std::chrono::seconds(1);
  ilog("after", kInfo);
  EXPECT_EQ(dir_.read("data/logs/vantrel-main-2026-03-09.log"), "2026/03/09 23:59:59 [-] before\n");
  EXPECT_EQ(dir_.read("data/logs/vantrel-main-2026-03-10.log"), "2026/03/10 00:00:00 [-] after\n");
}

TEST_F(LogTest, WithoutTheLogFolderTheLineIsLostQuietly) {
  ilog("nowhere", kError);
  // The failed write must not have created the folder either.
  EXPECT_FALSE(std::filesystem::exists("data/logs"));
}

TEST_F(LogTest, ConcurrentCallsWriteWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::jthread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        appendlog("shared.log", "writer " + std::to_string(t) + " line " + std::to_string(i), kInfo);
    });
  }
  // Destroying a jthread joins it, so all writers have finished before the file is read.
  writers.clear();
  std::istringstream lines(dir_.read("shared.log"));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line)) {
    auto mark = line.find(" [-] writer ");
    // The stamp "YYYY/MM/DD hh:mm:ss" is 19 characters long, so the mark must start at index 19; a
    // line broken into by another would fail this.
    ASSERT_EQ(mark, 19u) << line;
    seen.insert(line.substr(mark));
  }
  // Without their stamps the 8 * 200 = 1600 lines all differ, so a lost or damaged line makes the
  // set smaller.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(LogTest, MakeDirAndFileExists) {
  EXPECT_TRUE(MakeDir("a/b/c"));
  EXPECT_TRUE(MakeDir("a/b/c")); // existing is fine
  auto exists = fileExists("a/b/c");
  ASSERT_TRUE(exists);
  EXPECT_TRUE(*exists);
  auto missing = fileExists("a/nothing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  dir_.write("plain", "x");
  auto blocked = MakeDir("plain/sub");
  ASSERT_FALSE(blocked);
  // Only the beginning is compared, because the cause after it is the system's own text.
  EXPECT_EQ(blocked.error().message().rfind("failed to create directory plain/sub: ", 0), 0u);
}

TEST_F(LogTest, OldLogCleanerDeletesOnlyLogsOlderThanTwoDays) {
  auto now = std::filesystem::file_time_type::clock::now();
  struct Case {
    std::string name;
    std::chrono::hours age;
    bool kept;
  } cases[] = {
      {"young.log", std::chrono::hours(47), true},
      {"old.log", std::chrono::hours(49), false},
      {"vantrel_apmfeed.log", std::chrono::hours(100), false},
      {"notes.log.txt", std::chrono::hours(100), true},
      {"old.txt", std::chrono::hours(100), true},
  };
  for (const auto& c : cases) {
    auto path = dir_.write("data/logs/" + c.name, "x");
    // Ages are counted from the same `now` that the cleaner receives, so 47 and 49 hours lie
    // exactly one hour on either side of the limit.
    std::filesystem::last_write_time(path, now - c.age);
  }
  ASSERT_TRUE(removeOldLogs("data/logs", now));
  for (const auto& c : cases) {
    EXPECT_EQ(std::filesystem::exists("data/logs/" + c.name), c.kept) << c.name;
  }
  // A missing folder must be reported as a failure, not as a round with nothing to delete.
  EXPECT_FALSE(removeOldLogs("data/nothing", now));
}

} // namespace
} // namespace vantrel::launcher
