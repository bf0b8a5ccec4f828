/*
 * Drives the rotating file sink against real files and reads everything back: the gzip backups in
 * order of time, then the live file. Numbered lines make a lost, doubled, torn or misplaced line
 * visible. Backups are compressed on another thread, so the tests that rotate wait until no plain
 * backup is left before they read. The last test starts on a full device and then clears the way
 * for an ordinary file, to follow the sink into trouble and out again.
 */
#include "Logging_Core/rotating_file_sink.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Logging_Core/logger.h"
#include "Logging_Core/logger_internal.h"
#include "support/temp_dir.h"
#include "support/text_mask.h"
#include "support/wait_until.h"

namespace vantrel::logging {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::matchesMask;
using vantrel::testing::splitLogStamp;
using vantrel::testing::TempDir;
using vantrel::testing::waitUntil;

constexpr std::uint64_t kMiB = 1 << 20;

std::string readPlain(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// gzread gives 0 at the end and a negative value on an error, and both end the loop. A damaged
// backup therefore yields less text, which the size and line checks then notice.
std::string readGzip(const fs::path& path) {
  std::string out;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return out;
  char buffer[65536];
  for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  gzclose(in);
  return out;
}

struct Backups {
  std::vector<fs::path> compressed; // oldest first
  std::size_t plain = 0;            // rotated but not (yet) compressed
};

// Backups of <dir>/app.log: app-YYYY-MM-DDThh-mm-ss.mmm.log[.gz]
Backups listBackups(const fs::path& dir) {
  Backups backups;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (matchesMask(name, "app-9999-99-99T99-99-99.999.log.gz")) backups.compressed.push_back(entry.path());
    if (matchesMask(name, "app-9999-99-99T99-99-99.999.log")) ++backups.plain;
  }
  // The names differ only in a zero-padded time, so sorting by name puts them in order of time.
  std::sort(backups.compressed.begin(), backups.compressed.end());
  return backups;
}

// Everything the log holds, oldest first: the kept backups, then the live file.
std::string wholeLog(const fs::path& dir) {
  // Plain backups are left out, so the result is complete only once listBackups counts none of
  // them.
  std::string text;
  for (const auto& backup : listBackups(dir).compressed) text += readGzip(backup);
  return text + readPlain(dir / "app.log");
}

// bytesWritten is a lower limit: writing stops with the first line that reaches it.
// expectedBackups is what remains after pruning, not the number of rotations.
struct RotationCase {
  int maxMb;
  int backups;
  std::uint64_t bytesWritten;
  std::size_t expectedBackups;
};

class RotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationTest, FullFilesBecomeCompressedBackupsAndOldOnesGo) {
  const RotationCase c = GetParam();
  TempDir temp;
  const fs::path dir = temp.path() / "data/logs"; // missing: the first line creates it
  std::uint64_t written = 0;
  int count = 0;
  {
    // The sink lives only in this block, so it is gone before the files are checked. The wait has
    // to stay inside, while the sink's archiver is still there to compress and prune.
    RotatingFileSink sink(dir / "app.log", static_cast<std::uint64_t>(c.maxMb) * kMiB, c.backups);
    const std::string padding(70, 'x');
    while (written < c.bytesWritten) {
      const std::string message = "line " + std::to_string(count++) + " " + padding;
      ASSERT_TRUE(sink.log(LogClock::now(), "[INFO]", message));
      written += 27 + 6 + message.size() + 1;
    }
    // The count alone could already match while a later backup still waits to be compressed, so
    // both conditions are needed.
    ASSERT_TRUE(waitUntil([&] {
      const Backups backups = listBackups(dir);
      return backups.plain == 0 && backups.compressed.size() == c.expectedBackups;
    })) << "compressed: "
        << listBackups(dir).compressed.size() << ", plain: " << listBackups(dir).plain;
  }

  for (const auto& backup : listBackups(dir).compressed) {
    const std::string text = readGzip(backup);
    EXPECT_LE(text.size(), static_cast<std::uint64_t>(c.maxMb) * kMiB);
    // The sink rotates just before the line that would pass the limit, so less than one line of
    // room stays free. Lines here take about 115 bytes, well under 200.
    EXPECT_GT(text.size(), static_cast<std::uint64_t>(c.maxMb) * kMiB - 200) << "rotated only when full";
  }
  EXPECT_LE(fs::file_size(dir / "app.log"), static_cast<std::uint64_t>(c.maxMb) * kMiB);

  // What is kept is an unbroken run of whole lines that ends with the last one written.
  std::istringstream kept(wholeLog(dir));
  // Stays -1 until the first line is read: pruning takes the oldest lines, so the run may start at
  // any number.
  int expected = -1;
  for (std::string line; std::getline(kept, line);) {
    std::string_view rest;
    int number = -1;
    ASSERT_TRUE(
        splitLogStamp(line, rest) &&
        std::sscanf(line.c_str() + vantrel::testing::kLogStampMask.size(), "[INFO]line %d ", &number) == 1)
        << line;
    // sscanf is done after the number, so the whole text is rebuilt to catch a damaged tail.
    ASSERT_EQ(rest, "[INFO]line " + std::to_string(number) + " " + std::string(70, 'x'));
    if (expected >= 0) {
      ASSERT_EQ(number, expected);
    }
    expected = number + 1;
  }
  // Numbers run from 0 to count - 1, so expected ends at count. It would still be -1 if nothing
  // had been kept.
  EXPECT_EQ(expected, count);
  if (c.expectedBackups == 1u && c.backups == 1) {
    EXPECT_EQ(wholeLog(dir).size(), written) << "nothing pruned yet, so nothing may be missing";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RotationTest,
                         ::testing::Values(RotationCase{2, 1, 3 * kMiB, 1},             // the apmfeed log
                                           RotationCase{1, 2, 4 * kMiB + kMiB / 2, 2}), // pruned to 2
                         [](const ::testing::TestParamInfo<RotationCase>& param) {
                           // Test names may hold only letters, digits and underscores; the first
                           // case becomes Limit2MiBKeep1.
                           return "Limit" + std::to_string(param.param.maxMb) + "MiBKeep" +
                                  std::to_string(param.param.backups);
                         });

TEST(RotatingFileSink, ConcurrentWritersLeaveOnlyWholeLines) {
  TempDir temp;
  const fs::path dir = temp.path() / "logs";
  // The threads write roughly 3.4 MiB in all, so the limit of 10 backups prunes nothing. The exact
  // total at the end depends on that.
  auto sink = std::make_shared<RotatingFileSink>(dir / "app.log", kMiB, 10);
  setModuleFileSink(sink);
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  {
    // jthread joins in its destructor, so the end of this block waits for the writers, and every
    // line and rename is done before the sink is detached.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) {
          // Lengths vary so that lines straddle every buffer and rotation boundary.
          InfoLogOnly.println("thread", t, "seq", i,
                              std::string(static_cast<std::size_t>(20 + (i * 37) % 300), 'y'));
        }
      });
    }
  }
  setModuleFileSink(nullptr);
  ASSERT_TRUE(
      waitUntil([&] { return listBackups(dir).plain == 0 && listBackups(dir).compressed.size() >= 2; }));
  // This was the last reference, so the live file is closed before it is read.
  sink.reset();

  std::istringstream text(wholeLog(dir));
  // The seq due next from each thread. Threads may mix freely, but println returns only after its
  // line is written, so the lines of one thread stay in order.
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (std::string line; std::getline(text, line); ++total) {
    std::string_view rest;
    int thread = -1;
    int seq = -1;
    ASSERT_TRUE(splitLogStamp(line, rest) &&
                std::sscanf(line.c_str() + vantrel::testing::kLogStampMask.size(), "[INFO]thread %d seq %d",
                            &thread, &seq) == 2 &&
                thread >= 0 && thread < kThreads)
        << line.substr(0, 120);
    ASSERT_EQ(rest, "[INFO]thread " + std::to_string(thread) + " seq " + std::to_string(seq) + " " +
                        std::string(static_cast<std::size_t>(20 + (seq * 37) % 300), 'y'));
    ASSERT_EQ(seq, next[static_cast<std::size_t>(thread)]) << "thread " << thread;
    ++next[static_cast<std::size_t>(thread)];
  }
  EXPECT_EQ(total, kThreads * kLines);
}

// A log file that cannot be written (here: on a full device) is told once on standard error and in
// the flag file beside it, and the lines are dropped; once lines are written again the flag goes
// and that is told too.
TEST(RotatingFileSinkTest, TroubleWritingIsToldOnceAndSoIsItsEnd) {
  TempDir dir;
  const fs::path path = dir.path() / "vantrel_apmfeed.log";
  const fs::path flag = dir.path() / "vantrel_apmfeed.log.trouble";
  // /dev/full opens normally but refuses writes with ENOSPC, so the failure comes from write and
  // not from opening. The flag file lies beside the link, in a directory that has room.
  fs::create_symlink("/dev/full", path);
  RotatingFileSink sink(path, 1 << 20, 1);
  const auto now = LogClock::now();

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(sink.log(now, "[INFO]: ", "one"));
  // The failure before closed the file, so this call opens it anew and fails again, but troubled_
  // is already set and failed returns before it tells anything.
  EXPECT_FALSE(sink.log(now, "[INFO]: ", "two"));
  EXPECT_FALSE(sink.log(now, "[INFO]: ", "three"));
  const std::string told = ::testing::internal::GetCapturedStderr();
  const std::string expected =
      "Log file " + path.string() +
      " cannot be written (No space left on device); its lines are lost until it can be "
      "written again\n";
  EXPECT_EQ(told, expected);
  EXPECT_EQ(dir.read("vantrel_apmfeed.log.trouble"), expected);

  // This removes the link, not the device. The last failure left no descriptor open, so O_CREAT
  // then makes an ordinary file.
  fs::remove(path); // space again: the next line opens a new file
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(sink.log(now, "[INFO]: ", "four"));
  // The line before cleared troubled_ and removed the flag, so this one adds no second message.
  EXPECT_TRUE(sink.log(now, "[INFO]: ", "five"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Log file " + path.string() + " is written again\n");
  EXPECT_FALSE(fs::exists(flag));
  EXPECT_NE(dir.read("vantrel_apmfeed.log").find("[INFO]: five\n"), std::string::npos);
}

} // namespace
} // namespace vantrel::logging
