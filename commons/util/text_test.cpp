/*
 * Checks the text helpers against literal expected strings: number forms, quoting, joined pieces,
 * time forms, trimming and case. Most cases are pure calls whose result depends on the arguments
 * alone. The local time form also depends on the TZ variable, so its test sets a zone through a
 * guard object that puts the old setting back when it goes out of scope.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <limits>
#include <vector>

namespace vantrel::text {
namespace {

// Runs the test in a fixed local zone.
class ScopedTimeZone {
 public:
  // Copies the old value before changing it, since setenv may invalidate the pointer from getenv.
  // The setting belongs to the whole process, so no other thread should read the environment or
  // local time meanwhile.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so tzset makes the new zone take effect.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty when TZ was not set at all, so that the destructor removes the variable instead of
  // setting it to an empty text.
  std::optional<std::string> old_;
};

struct NumberCase {
  double value;
  const char* v;    // %v form
  const char* json; // JSON number form
};

TEST(TextTest, NumberForms) {
  // The rows sit on both sides of the switch to exponent form: 123456 and 1e6 for the %v form,
  // 1e20 and 1e21 for JSON. 1e-7 shows the different exponent padding, e-07 against e-7.
  const NumberCase cases[] = {
      {0, "0", "0"},
      {1.0, "1", "1"},
      {-2.5, "-2.5", "-2.5"},
      {0.1, "0.1", "0.1"},
      {123456, "123456", "123456"},
      {1234567, "1.234567e+06", "1234567"},
      {1e6, "1e+06", "1000000"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {1e-7, "1e-07", "1e-7"},
      {1e21, "1e+21", "1e+21"},
      {1e20, "1e+20", "100000000000000000000"},
      {0.75, "0.75", "0.75"},
      {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
      {-1e-300, "-1e-300", "-1e-300"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloat(c.value), c.v) << c.value;
    EXPECT_EQ(formatJsonNumber(c.value), c.json) << c.value;
  }
  EXPECT_EQ(formatFloat(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(formatFloat(std::nan("")), "NaN");
}

TEST(TextTest, QuoteEscapesLikeTheLogFormat) {
  EXPECT_EQ(quote("plain"), "\"plain\"");
  EXPECT_EQ(quote("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
  // Control characters without a short escape, one below 0x20 and the separate case 0x7F.
  EXPECT_EQ(quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(quote("h\xc3\xa9llo"), "\"h\xc3\xa9llo\""); // printable UTF-8 kept
  EXPECT_EQ(quote("\xff"), "\"\\xff\"");                // invalid byte
  EXPECT_EQ(fixed2(2.0 / 3), "0.67");
}

TEST(TextTest, PiecesJoinWithSingleBlanksInTheirValueForm) {
  std::vector<int> list{1, 2, 3};
  // Entered with b first, to show that the output follows key order.
  std::map<std::string, double> map{{"b", 2.5}, {"a", 1}};
  // The first piece ends in a blank of its own and joining adds another, hence two blanks in the
  // result.
  EXPECT_EQ(joinPieces("Logging directory: ", "data/logs/x.log"), "Logging directory:  data/logs/x.log");
  EXPECT_EQ(joinPieces("count", 42, true, 1.5, list, map), "count 42 true 1.5 [1 2 3] map[a:1 b:2.5]");
  EXPECT_EQ(joinPieces(Error::wrap("outer: ", Error("inner"))), "outer: inner");
  std::string record;
  appendRecordV(record, std::string("id"), false, 3);
  EXPECT_EQ(record, "{id false 3}");
}

TEST(TextTest, TimeForms) {
  // 123400 microseconds past the second: the UTC form trims this to .1234, while three requested
  // digits cut it to .123.
  const auto t = fromUnixMicros(1'700'000'000'123'400);
  EXPECT_EQ(rfc3339Utc(t), "2023-11-14T22:13:20Z");
  EXPECT_EQ(rfc3339Utc(t, 3), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(utcTimeString(t), "2023-11-14 22:13:20.1234 +0000 UTC");
  EXPECT_EQ(utcTimeString(fromUnixMicros(0)), "1970-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(toUnixMicros(t), 1'700'000'000'123'400);
  // The local form carries the fraction, a numeric offset and a zone name.
  ScopedTimeZone zone("IST-5:30");
  // In a POSIX TZ text the sign counts west of UTC, so -5:30 means 5 h 30 min ahead: 22:13:20
  // becomes 03:43:20 on the next day.
  EXPECT_EQ(localTimeString(t), "2023-11-15 03:43:20.1234 +0530 IST");
}

TEST(TextTest, TrimAndCase) {
  EXPECT_EQ(trim("  Staging \t"), "Staging");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(toLower("StAgInG"), "staging");
  EXPECT_TRUE(equalsIgnoreCase("APIkey", "apikey"));
  // Differs only by a trailing letter, so a comparison of the common part alone would pass it.
  EXPECT_FALSE(equalsIgnoreCase("APIkey", "apikeys"));
}

} // namespace
} // namespace vantrel::text
