// The replies the private Redis pushes to a subscription, as the subscription's reader takes them
// from its socket. The first input byte sets where the bytes are cut into the reads the reader
// sees (each write on a packet socket arrives as one read) and the payload limit; the reader then
// takes reply after reply until the bytes end or it names a fault.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include "fuzz_support.h"
#include "platform/push_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantrel::fuzzing::silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = (data[0] & 0x7f) + 1;       // 1 to 128 bytes per read
  const std::size_t maxPayload = (data[0] & 0x80) ? 16 : 1u << 20; // some payloads refused
  const std::string_view bytes = vantrel::fuzzing::asText(data + 1, size - 1);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return 0;
  // A writer of its own: many small packets fill the socket's buffer before the reader starts.
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::string_view part = bytes.substr(at, piece);
      if (::write(fds[1], part.data(), part.size()) < 0) break;
    }
    ::close(fds[1]);
  });
  vantrel::platform::PushReader reader(maxPayload);
  vantrel::platform::PushReply reply;
  while (reader.next(fds[0], reply, std::chrono::milliseconds(0))) {
  }
  ::close(fds[0]);
  writer.join();
  return 0;
}
