#pragma once
// The MAC string that binds the modules' bus key to the device: the hardware address of one
// network interface as lowercase hex pairs joined by ":", followed by a suffix chosen by the
// "security" and "cv" options.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vantrel::safe_redis {

struct NetInterface {
  std::string name;
  int index = 0;                              // the system's interface index
  std::vector<unsigned char> hardwareAddress; // empty when the interface has none
};

// The host's interfaces in the system's order (ascending index). An all-zero hardware address
// (loopback, tunnels) is reported as none.
Result<std::vector<NetInterface>> listNetworkInterfaces();

// The hardware address chosen from `interfaces` (given in the system's order), formatted
// "xx:xx:...": the first name in byte order that begins with "eth", else "eno", else "ens", else
// "enp"; with none of these, the interface with system index 2. Empty when nothing matches.
std::string chooseMacAddress(std::span<const NetInterface> interfaces);

// None with `security`; else the cv suffix with `cv`; else the default suffix.
std::string_view macSuffix(bool security, bool cv);

// The MAC string of this host under the parsed "security" and "cv" options.
Result<std::string> deviceMAC();

} // namespace vantrel::safe_redis
