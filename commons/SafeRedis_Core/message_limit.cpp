#include "SafeRedis_Core/message_limit.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "shared_constants.h"
#include "util/parse_text.h"

namespace vantrel::safe_redis {
namespace {

IncomingMessageLimit& cell() {
  static IncomingMessageLimit limit{kDefaultMaxMessageMb << 20, {}};
  return limit;
}

} // namespace

const IncomingMessageLimit& incomingMessageLimit() {
  return cell();
}

void setIncomingMessageLimit(IncomingMessageLimit limit) {
  cell() = std::move(limit);
}

std::size_t maxMessageBytesFromEnvironment(std::string* warning) {
  const std::string name(kMaxMessageMbVariable);
  const char* value = std::getenv(name.c_str()); // NOLINT(concurrency-mt-unsafe): start-up, one thread
  if (value == nullptr || *value == '\0') return kDefaultMaxMessageMb << 20;
  const std::optional<std::int64_t> megabytes = text::parseInt64(value);
  // Above 4 GiB a single Redis value cannot exist anyway.
  if (!megabytes || *megabytes < 1 || *megabytes > 4096) {
    if (warning != nullptr) {
      *warning = fmt::format("{}; using {} MiB (a whole number of MiB from 1 to 4096 is expected)",
                             text::invalidValue("integer", value, name).message(), kDefaultMaxMessageMb);
    }
    return kDefaultMaxMessageMb << 20;
  }
  return static_cast<std::size_t>(*megabytes) << 20;
}

std::string refusedMessageLine(std::string_view channel, std::size_t bytes, std::size_t limit) {
  return fmt::format("Refused a message of {} bytes on {}: larger than the limit of {} bytes ({})", bytes,
                     channel, limit, kMaxMessageMbVariable);
}

} // namespace vantrel::safe_redis
