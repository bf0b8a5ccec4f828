/*
 * Checks the choice of interface on made-up lists, the suffix rules on their four option pairs,
 * and the listing on the real host. The made-up lists set names, indexes and addresses against
 * each other, so that each rule has to win on its own.
 */
#include "SafeRedis_Core/device_mac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SafeRedis_Core/build_constants.h"

namespace vantrel::safe_redis {
namespace {

// Leaving out the address makes an interface without one, as the listing reports loopback.
NetInterface nic(std::string name, int index, std::vector<unsigned char> address = {}) {
  return {std::move(name), index, std::move(address)};
}

TEST(DeviceMacTest, ChoiceOverInterfaceList) {
  const std::vector<unsigned char> ethAddr{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
  const std::vector<unsigned char> enpAddr{0x00, 0x1b, 0x21, 0x0a, 0xff, 0x10};
  const std::vector<unsigned char> idx2Addr{0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
  struct Case {
    const char* what;
    std::vector<NetInterface> interfaces;
    std::string expected;
  };
  // In the first case enp3s0 has index 2 and eth0 index 3, so taking the index rule too early
  // would give the wrong address. In the case of a chosen interface without an address, wlan0 has
  // one, yet the result must stay empty.
  const Case cases[] = {
      {"eth before enp, whatever the system order",
       {nic("lo", 1), nic("enp3s0", 2, enpAddr), nic("eth0", 3, ethAddr)},
       "02:42:ac:11:00:02"},
      {"eno before ens before enp",
       {nic("enp1s0", 2, enpAddr), nic("ens5", 3, idx2Addr), nic("eno1", 4, ethAddr)},
       "02:42:ac:11:00:02"},
      {"ens before enp", {nic("enp1s0", 2, enpAddr), nic("ens5", 3, idx2Addr)}, "de:ad:be:ef:00:01"},
      {"first name in byte order among one prefix",
       {nic("eth1", 2, enpAddr), nic("eth0", 3, ethAddr)},
       "02:42:ac:11:00:02"},
      {"no prefix: system index 2",
       {nic("lo", 1), nic("wlan0", 2, idx2Addr), nic("docker0", 3, ethAddr)},
       "de:ad:be:ef:00:01"},
      {"chosen interface without an address", {nic("lo", 1), nic("eth0", 2), nic("wlan0", 3, idx2Addr)}, ""},
      {"nothing to take", {nic("lo", 1), nic("wlan0", 3, idx2Addr)}, ""},
      {"no interfaces", {}, ""},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chooseMacAddress(c.interfaces), c.expected);
  }
}

TEST(DeviceMacTest, SuffixRules) {
  // With security on, the cv flag must make no difference.
  EXPECT_EQ(macSuffix(true, true), "");
  EXPECT_EQ(macSuffix(true, false), "");
  EXPECT_EQ(macSuffix(false, true), kMacSuffixCv);
  EXPECT_EQ(macSuffix(false, false), kMacSuffixDefault);
  EXPECT_EQ(kMacSuffixCv.size(), 3u);
  EXPECT_EQ(kMacSuffixDefault.size(), 11u);
}

// Needs a Linux host with an interface named "lo". Its hardware address is all zeros, so an empty
// vector proves that the listing cleared it.
TEST(DeviceMacTest, RealListingReportsLoopbackWithoutAddress) {
  auto interfaces = listNetworkInterfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().message();
  auto lo = std::find_if(interfaces->begin(), interfaces->end(),
                         [](const NetInterface& n) { return n.name == "lo"; });
  ASSERT_NE(lo, interfaces->end());
  EXPECT_TRUE(lo->hardwareAddress.empty());
  EXPECT_TRUE(std::is_sorted(interfaces->begin(), interfaces->end(),
                             [](const NetInterface& x, const NetInterface& y) { return x.index < y.index; }));
}

} // namespace
} // namespace vantrel::safe_redis
