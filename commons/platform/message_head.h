#pragma once
// The head of a message Redis pushes to a subscriber, read straight from the wire:
//
//   *3\r\n$7\r\nmessage\r\n$<channel bytes>\r\n<channel>\r\n$<payload bytes>\r\n
//
// followed by the payload and \r\n. A subscription reads such messages itself, so that a large
// payload goes from the socket into its string at once; every other reply (confirmations, errors,
// anything unusual in form) is left to hiredis.

#include <cstddef>
#include <string_view>

namespace vantrel::platform {

// Channel names longer than this are left to hiredis, which bounds the bytes read for a head.
inline constexpr std::size_t kMaxHeadChannelBytes = 4096;

struct MessageHead {
  std::string_view channel; // within the bytes parsed
  std::size_t payloadBytes = 0;
  std::size_t headBytes = 0; // up to the payload's first byte
};

enum class HeadStatus {
  kComplete, // `head` is filled in
  kNeedMore, // the bytes so far begin a message head
  kOther,    // not a message head in this form
};

HeadStatus parseMessageHead(std::string_view bytes, MessageHead& head);

} // namespace vantrel::platform
