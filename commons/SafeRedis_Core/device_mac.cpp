/*
 * Turns the host's link list into the MAC string in three steps: list the interfaces, choose one
 * by name or index, and append the suffix for the options. The choice works on a list passed in,
 * so it can be tested without real hardware. A failed listing is an error, but finding no usable
 * address is not: deviceMAC then returns the suffix alone, or an empty string with "security" on.
 */
#include "SafeRedis_Core/device_mac.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "SafeRedis_Core/build_constants.h"
#include "SafeRedis_Core/bus_options.h"
#include "util/escape.h"

namespace vantrel::safe_redis {
namespace {

// Being constexpr, it lets the assertions below stop the build on a malformed suffix. The
// underscore is not counted in `letters`, so ten letters mean a size of 11.
constexpr bool isSuffix(std::string_view suffix, std::size_t letters) {
  if (suffix.size() != letters + 1 || suffix[0] != '_') return false;
  for (char c : suffix.substr(1)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}
static_assert(isSuffix(kMacSuffixDefault, 10), "VANTREL_MAC_SUFFIX_DEFAULT must be '_' and ten letters");
static_assert(isSuffix(kMacSuffixCv, 2), "VANTREL_MAC_SUFFIX_CV must be '_' and two letters");
static_assert(kMacSuffixCv[1] >= 'A' && kMacSuffixCv[1] <= 'Z' && kMacSuffixCv[2] >= 'A' &&
                  kMacSuffixCv[2] <= 'Z',
              "VANTREL_MAC_SUFFIX_CV must be in capitals");

std::string formatHardwareAddress(const std::vector<unsigned char>& address) {
  std::string out;
  for (unsigned char byte : address) {
    // The separator goes before each byte but the first: 0x02, 0x42 gives "02:42", and an empty
    // address gives an empty string.
    if (!out.empty()) out += ':';
    text::appendHex(out, byte, 2);
  }
  return out;
}

} // namespace

Result<std::vector<NetInterface>> listNetworkInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return Error(std::string("listing network interfaces: ") + std::generic_category().message(errno));
  }
  std::vector<NetInterface> interfaces;
  // Every link appears once with an AF_PACKET address that carries its index and hardware address.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    // getifaddrs returns an entry per address, so the IPv4 and IPv6 entries of a link are passed
    // over here. Entries with no address at all stay in and get their index by name below.
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family != AF_PACKET) continue;
    NetInterface item;
    item.name = entry->ifa_name;
    if (std::any_of(interfaces.begin(), interfaces.end(),
                    [&](const NetInterface& seen) { return seen.name == item.name; })) {
      continue;
    }
    if (entry->ifa_addr != nullptr) {
      sockaddr_ll link{};
      std::memcpy(&link, entry->ifa_addr, sizeof link);
      item.index = link.sll_ifindex;
      // sll_halen can exceed the 8 bytes that sll_addr holds, so the length is capped to keep the
      // copy inside the array.
      const std::size_t length = std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr);
      item.hardwareAddress.assign(link.sll_addr, link.sll_addr + length);
    } else {
      item.index = static_cast<int>(if_nametoindex(entry->ifa_name));
    }
    if (std::all_of(item.hardwareAddress.begin(), item.hardwareAddress.end(),
                    [](unsigned char b) { return b == 0; })) {
      item.hardwareAddress.clear();
    }
    interfaces.push_back(std::move(item));
  }
  // The names and addresses have been copied into `interfaces`, so nothing points into the list
  // any more.
  freeifaddrs(list);
  std::stable_sort(interfaces.begin(), interfaces.end(),
                   [](const NetInterface& x, const NetInterface& y) { return x.index < y.index; });
  return interfaces;
}

std::string chooseMacAddress(std::span<const NetInterface> interfaces) {
  std::vector<std::string_view> names;
  names.reserve(interfaces.size());
  for (const NetInterface& item : interfaces) names.push_back(item.name);
  std::sort(names.begin(), names.end());

  std::string_view chosen;
  // The prefix order outranks the name order: with "eno1" and "enp1s0" present, "eno" is tried
  // first and wins. Since the names are sorted, the first match for a prefix is also its lowest
  // name in byte order.
  for (std::string_view prefix : {"eth", "eno", "ens", "enp"}) {
    auto match = std::find_if(names.begin(), names.end(),
                              [&](std::string_view name) { return name.starts_with(prefix); });
    if (match != names.end()) {
      chosen = *match;
      break;
    }
  }
  for (const NetInterface& item : interfaces) {
    // Once a name is chosen there is no second try: if that interface has no address the result is
    // empty, even when another one has an address.
    if (chosen.empty() ? item.index == 2 : item.name == chosen)
      return formatHardwareAddress(item.hardwareAddress);
  }
  return {};
}

std::string_view macSuffix(bool securityOn, bool cvOn) {
  if (securityOn) return {};
  return cvOn ? kMacSuffixCv : kMacSuffixDefault;
}

Result<std::string> deviceMAC() {
  auto interfaces = listNetworkInterfaces();
  if (!interfaces) return std::move(interfaces).error();
  return chooseMacAddress(*interfaces) + std::string(macSuffix(security.value(), cv.value()));
}

} // namespace vantrel::safe_redis
