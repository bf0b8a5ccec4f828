#include "platform/message_head.h"

#include <limits>

namespace vantrel::platform {
namespace {

// Reads "<digits>\r\n" at `at` (as Redis writes lengths: no sign, no leading zero but for 0).
HeadStatus readLength(std::string_view bytes, std::size_t& at, std::size_t& value) {
  constexpr std::size_t kMaxDigits = 18; // far above any payload, and no overflow below it
  std::size_t digits = 0;
  value = 0;
  for (;; ++digits) {
    if (at + digits >= bytes.size()) return HeadStatus::kNeedMore;
    const char c = bytes[at + digits];
    if (c < '0' || c > '9') break;
    if (digits == kMaxDigits || (digits == 1 && value == 0)) return HeadStatus::kOther;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (digits == 0 || bytes[at + digits] != '\r') return HeadStatus::kOther;
  if (at + digits + 1 >= bytes.size()) return HeadStatus::kNeedMore;
  if (bytes[at + digits + 1] != '\n') return HeadStatus::kOther;
  at += digits + 2;
  return HeadStatus::kComplete;
}

// Matches `expected` at `at`; a match cut short by the end of `bytes` needs more.
HeadStatus readExactly(std::string_view bytes, std::size_t& at, std::string_view expected) {
  const std::string_view present = bytes.substr(at, expected.size());
  if (expected.substr(0, present.size()) != present) return HeadStatus::kOther;
  if (present.size() < expected.size()) return HeadStatus::kNeedMore;
  at += expected.size();
  return HeadStatus::kComplete;
}

} // namespace

HeadStatus parseMessageHead(std::string_view bytes, MessageHead& head) {
  std::size_t at = 0;
  std::size_t channelBytes = 0;
  HeadStatus status = readExactly(bytes, at, "*3\r\n$7\r\nmessage\r\n$");
  if (status != HeadStatus::kComplete) return status;
  if ((status = readLength(bytes, at, channelBytes)) != HeadStatus::kComplete) return status;
  if (channelBytes > kMaxHeadChannelBytes) return HeadStatus::kOther;
  if (bytes.size() - at < channelBytes) return HeadStatus::kNeedMore;
  const std::string_view channel = bytes.substr(at, channelBytes);
  at += channelBytes;
  if ((status = readExactly(bytes, at, "\r\n$")) != HeadStatus::kComplete) return status;
  std::size_t payloadBytes = 0;
  if ((status = readLength(bytes, at, payloadBytes)) != HeadStatus::kComplete) return status;
  head.channel = channel;
  head.payloadBytes = payloadBytes;
  head.headBytes = at;
  return HeadStatus::kComplete;
}

} // namespace vantrel::platform
