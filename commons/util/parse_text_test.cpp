/*
 * Checks the text parsers against accepted, rejected and borderline inputs. Each number row goes
 * through both the integer and the double parser, which shows where they part: "2.5" is a number
 * but not an integer. Booleans and the error wording have tests of their own.
 */
#include "util/parse_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace vantrel::text {
namespace {

TEST(ParseTextTest, Numbers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
  };
  const std::nullopt_t none = std::nullopt;
  // The two largest positive integer rows expect the same double, because 9223372036854775807 has
  // no exact double and rounds to 2^63.
  const Case cases[] = {
      {"587", 587, 587},
      {"+587", 587, 587},
      {"-3", -3, -3},
      {"-0", 0, -0.0},
      {"2.5", none, 2.5},
      {"-1e3", none, -1000},
      {".5", none, 0.5},
      {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
      {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
      {"9223372036854775808", none, 9223372036854775808.0}, // beyond 64-bit integers
      {"1e999", none, none},                                // beyond doubles
      {"", none, none},
      {"+", none, none},
      {"-", none, none},
      {"++5", none, none},
      {"+-5", none, none},
      {"-+5", none, none},
      {" 5", none, none},
      {"5 ", none, none},
      {"5x", none, none},
      {"0x10", none, none},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps a failed parse distinct from a parsed 0, which a plain number
    // could not.
    EXPECT_EQ(parseInt64(c.text), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(parseDouble(c.text), c.number) << '"' << c.text << '"';
  }
  EXPECT_TRUE(std::isinf(parseDouble("inf").value_or(0)));
  // NaN equals nothing, not even itself, so it cannot be a table row. The fallback of 0 makes a
  // failed parse fail this check.
  EXPECT_TRUE(std::isnan(parseDouble("nan").value_or(0)));
}

TEST(ParseTextTest, Booleans) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseBool(no), false) << no;
  for (const char* neither : {"", "yes", "tRUE", "2", " true", "on"}) {
    EXPECT_EQ(parseBool(neither), std::nullopt) << neither;
  }
}

TEST(ParseTextTest, InvalidValueNamesTheKindTheTextAndItsPlace) {
  // The input holds a real newline, while the raw string expects a backslash followed by n.
  EXPECT_EQ(invalidValue("integer", "12x\n", "smtp_port").message(),
            R"(invalid integer "12x\n" for smtp_port)");
}

} // namespace
} // namespace vantrel::text
