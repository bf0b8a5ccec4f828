#include "util/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace vantrel::text {
namespace {

struct NumberCase {
  double value;
  std::string v;     // %v form
  std::string json;  // JSON number form
  std::string plain; // never exponent form
};

TEST(NumberTextTest, LayoutsOfTheSameShortestDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {0, "0", "0", "0"},
      {-0.0, "-0", "0", "-0"},
      {1.0, "1", "1", "1"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {0.1, "0.1", "0.1", "0.1"},
      {100, "100", "100", "100"},
      {123456, "123456", "123456", "123456"},
      {123456.789, "123456.789", "123456.789", "123456.789"},
      {1234567, "1.234567e+06", "1234567", "1234567"},
      {1e6, "1e+06", "1000000", "1000000"},
      {-42, "-42", "-42", "-42"},
      // Whole numbers up to 2^53 are written as integers, from there on as shortest digits.
      {9007199254740991.0, "9.007199254740991e+15", "9007199254740991", "9007199254740991"},
      {9007199254740992.0, "9.007199254740992e+15", "9007199254740992", "9007199254740992"},
      {-9007199254740994.0, "-9.007199254740994e+15", "-9007199254740994", "-9007199254740994"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001", "0.00001"},
      {1e-7, "1e-07", "1e-7", "0.0000001"},
      {1.5e-7, "1.5e-07", "1.5e-7", "0.00000015"},
      {1e20, "1e+20", "100000000000000000000", "100000000000000000000"},
      {1e21, "1e+21", "1e+21", "1000000000000000000000"},
      {1e23, "1e+23", "1e+23", "100000000000000000000000"},
      // Above 2^53 the shortest digits are padded with zeros, not replaced by the exact binary value.
      {28903927655747712.0, "2.890392765574771e+16", "28903927655747710", "28903927655747710"},
      {123456789012345678901234.0, "1.2345678901234569e+23", "1.2345678901234569e+23",
       "123456789012345690000000"},
      {0.75, "0.75", "0.75", "0.75"},
      {1.0 / 3, "0.3333333333333333", "0.3333333333333333", "0.3333333333333333"},
      {-1e-300, "-1e-300", "-1e-300", "-0." + std::string(299, '0') + "1"},
      {4.9406564584124654e-324, "5e-324", "5e-324", "0." + std::string(323, '0') + "5"},
      {inf, "+Inf", "null", "+Inf"},
      {-inf, "-Inf", "null", "-Inf"},
      {std::nan(""), "NaN", "null", "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloat(c.value), c.v) << c.v;
    EXPECT_EQ(formatJsonNumber(c.value), c.json) << c.v;
    EXPECT_EQ(formatNormalNumber(c.value), c.plain) << c.v;
  }
}

TEST(NumberTextTest, EveryLayoutReadsBackExactlyForArbitraryDoubles) {
  std::mt19937_64 random(42);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, rather than random numbers from a range, reach very large, very small and
    // subnormal values alike. The fixed seed makes a failure repeatable.
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Bit patterns with all exponent bits set are infinities or NaN; a NaN would fail the
    // comparison below even when read correctly, since it equals nothing.
    if (!std::isfinite(value)) continue;
    const std::string plain = formatNormalNumber(value);
    ASSERT_EQ(plain.find_first_of("eE"), std::string::npos) << plain;
    for (const std::string& text : {plain, formatFloat(value), formatJsonNumber(value)}) {
      // The comparison is exact, with no tolerance: the digits must lead back to the same double.
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
  }
}

TEST(NumberTextTest, FixedTwoDecimalsRound) {
  // 0.666... rounds up in its second decimal, and the whole number below keeps both zeros.
  EXPECT_EQ(fixed2(2.0 / 3), "0.67");
  EXPECT_EQ(fixed2(80), "80.00");
}

} // namespace
} // namespace vantrel::text
