#pragma once
// Shared bits of the stand-ins for the programs outside the system: the Redis address (the
// modules' fixed 127.0.0.1:5005 unless VANTREL_STANDIN_REDIS_PORT says otherwise, for tests),
// line appending, and waiting until killed.

#include <string>
#include <string_view>

#include "platform/redis_client.h"

namespace vantrel::standins {

platform::RedisClientOptions redisAddress();
// Appends `line` and a line break to `path` (parent folders created), as one write.
void appendLine(const std::string& path, std::string_view line);
// Blocks until a signal ends the process.
[[noreturn]] void idleUntilKilled();

} // namespace vantrel::standins
