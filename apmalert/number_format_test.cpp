/*
 * Checks formatNormalNumber in two ways: a table fixes the exact text of chosen values, and a
 * pseudo-random sweep checks that text without an exponent reads back as the same double.
 */
#include "number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace vantrel::apmalert {
namespace {

TEST(FormatNormalNumberTest, ShortestDigitsWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  // For 1.5e-7 the digits are "15" and the exponent is -7, so six zeros follow the point before
  // them: 0.00000015.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {100, "100"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.3333333333333333"},
      {1e21, "1000000000000000000000"},
      {123456789012345678901234.0, "123456789012345690000000"},
      {1e23, "100000000000000000000000"},
      {123456.789, "123456.789"},
      {1.5e-7, "0.00000015"},
      {4.9406564584124654e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNormalNumber(c.value), c.text) << c.text;
}

TEST(FormatNormalNumberTest, ReadsBackExactlyForArbitraryDoubles) {
  // The fixed seed repeats the same bit patterns on each run, so a failure can be reproduced.
  std::mt19937_64 random(42);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN never equals itself, so the read-back comparison would fail on it.
    if (!std::isfinite(value)) continue;
    std::string text = formatNormalNumber(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

} // namespace
} // namespace vantrel::apmalert
