#include "SafeRedis_Core/message_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel::safe_redis {
namespace {

struct LimitCase {
  const char* value; // nullptr: unset
  std::size_t bytes;
  bool warns;
};

TEST(MessageLimitTest, SettingFromTheEnvironment) {
  const LimitCase cases[] = {
      {nullptr, 64u << 20, false}, {"", 64u << 20, false},         {"16", 16u << 20, false},
      {"1", 1u << 20, false},      {"4096", 4096ull << 20, false}, {"0", 64u << 20, true},
      {"-3", 64u << 20, true},     {"12x", 64u << 20, true},       {"4097", 64u << 20, true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      ::setenv("VANTREL_AM_MAX_MESSAGE_MB", c.value, 1);
    } else {
      ::unsetenv("VANTREL_AM_MAX_MESSAGE_MB");
    }
    std::string warning;
    EXPECT_EQ(maxMessageBytesFromEnvironment(&warning), c.bytes);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    if (c.warns) {
      EXPECT_NE(warning.find("VANTREL_AM_MAX_MESSAGE_MB"), std::string::npos) << warning;
    }
  }
  ::unsetenv("VANTREL_AM_MAX_MESSAGE_MB");
}

} // namespace
} // namespace vantrel::safe_redis
