/*
 * Draws two identifiers from randomUuid() and checks that each fits the lower-case version 4
 * pattern, variant digit included, and that they differ.
 */
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <regex>

namespace vantrel {
namespace {

TEST(UuidTest, RandomUuidsAreVersionFourAndDiffer) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = randomUuid();
  const std::string second = randomUuid();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
}

} // namespace
} // namespace vantrel
