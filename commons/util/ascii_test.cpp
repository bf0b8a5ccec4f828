#include "util/ascii.h"

#include <gtest/gtest.h>

namespace vantrel::text {
namespace {

TEST(AsciiTest, TrimAndCase) {
  EXPECT_EQ(trim("  Staging \t"), "Staging");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(toLower("StAgInG"), "staging");
  EXPECT_EQ(toLower("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89"); // only ASCII letters change
  EXPECT_TRUE(equalsIgnoreCase("APIkey", "apikey"));
  EXPECT_FALSE(equalsIgnoreCase("APIkey", "apikeys"));
  EXPECT_FALSE(equalsIgnoreCase("a[", "A{")); // '[' and '{' differ by the case bit, not letters
}

} // namespace
} // namespace vantrel::text
