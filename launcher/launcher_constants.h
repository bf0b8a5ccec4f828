#pragma once
// The launcher's fixed names: paths in the installed tree, bus channels and environment
// variables, spelled exactly as the system defines them. Values the launcher shares with other
// programs (the bus port, the crypto off value, the model folder, the Warden's channel) are in
// shared_constants.h.

#include <string_view>

#include "shared_constants.h"

namespace vantrel::launcher {

// The private Redis server's files, relative to the installed tree.
inline constexpr std::string_view kRedisServerPath = "lib/redis/src/redis-server";
inline constexpr std::string_view kRedisCliPath = "lib/redis/src/redis-cli";
inline constexpr std::string_view kRedisConfPath = "lib/redis/src/redis.conf";

// The plain channel that announces the shift whose model set becomes active.
inline constexpr std::string_view kShiftChannel = "Operation";

// The agent runs only when this variable is set, and not to "false" (letter case ignored).
inline constexpr std::string_view kEnableVariable = "VANTREL_AM_ENABLE_AGENT";

// What stands for the API key wherever a command line is shown.
inline constexpr std::string_view kSecretMask = "********";

} // namespace vantrel::launcher
