/*
 * Pins Start's refusal, down to the exact error text, in a process where Initialize never ran.
 */
#include "startup.h"

#include <gtest/gtest.h>

namespace vantrel::apmalert {
namespace {

TEST(StartTest, RefusesToRunBeforeInitialize) {
  auto started = Start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "application not initialized");
}

} // namespace
} // namespace vantrel::apmalert
