// The head of a message pushed to a subscriber, as the subscription reads it from the wire: a head
// it takes is exactly the bytes it says (written again from what it read), and every shorter
// prefix of it asks for more.

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/message_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::platform;
  const std::string_view bytes = vantrel::fuzzing::asText(data, size);
  MessageHead head;
  if (parseMessageHead(bytes, head) != HeadStatus::kComplete) return 0;
  const std::string written = fmt::format("*3\r\n$7\r\nmessage\r\n${}\r\n{}\r\n${}\r\n", head.channel.size(),
                                          head.channel, head.payloadBytes);
  if (head.headBytes > bytes.size() || bytes.substr(0, head.headBytes) != written) std::abort();
  for (std::size_t length = 0; length < head.headBytes; ++length) {
    MessageHead partial;
    if (parseMessageHead(bytes.substr(0, length), partial) != HeadStatus::kNeedMore) std::abort();
  }
  return 0;
}
