#pragma once
// The replies Redis pushes to a subscription connection (RESP2), read straight from its socket.
//
// A burst of messages sits in the socket's queue: one read takes as much of it as the buffer
// holds, and each message's channel and payload are copied out of the buffer once. (The client
// library's own reader takes 16 KiB per read and copies a payload three times on its way out.) A
// payload is handed out with kPayloadPadding bytes of spare capacity, so that a parser that reads
// a little past a text's end can parse it where it is. A payload above the limit is read past,
// in pieces, and never kept.
//
// Threads: a reader belongs to the one thread that receives on its connection.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "util/error.h"

namespace vantrel::platform {

// Spare bytes behind every payload a subscription hands out (at least what the JSON parser reads
// past a text's end).
inline constexpr std::size_t kPayloadPadding = 64;

// One top-level reply. For an array, the elements a subscription looks at: the kind of push
// (element 0), its channel (element 1) and its payload (element 2, when that is a text).
struct PushReply {
  enum class Type { Status, Error, Integer, Nil, Text, Array };
  enum class Kind { Other, Message, Subscribe };

  Type type = Type::Nil;
  Kind kind = Kind::Other;
  std::string text; // a status or error reply
  std::string channel;
  std::string payload;          // with kPayloadPadding bytes of spare capacity
  std::size_t refusedBytes = 0; // a payload above the limit: its size (the payload stays empty)
};

class PushReader {
 public:
  // Payloads above `maxPayload` bytes are refused; other texts (the kind, the channel) must fit
  // in the buffer.
  explicit PushReader(std::size_t maxPayload);

  // Forgets whatever was buffered (a new connection).
  void reset();

  // Reads the next whole reply from `fd` into `reply`, waiting as the socket waits. The error is
  // the reason ("server closed the connection", "i/o timeout after N ms" when the socket's receive
  // time-out of `timeout` ran out, the system's text, or a protocol error); the connection should
  // then be dropped.
  Result<void> next(int fd, PushReply& reply, std::chrono::milliseconds timeout);

  // Bytes read and not yet taken (tests).
  std::size_t bufferedForTest() const { return end_ - begin_; }

 private:
  enum class Step { kDone, kMore, kFailed };

  // Parses from the buffer as far as it goes; kMore when it needs more bytes.
  Step parse(PushReply& reply);
  Step parseElement(PushReply& reply);
  // A "\r\n"-terminated line at begin_ + offset: its length, or -1 while incomplete.
  long long lineAt(std::size_t offset) const;
  Step integerLine(std::size_t offset, long long& value, std::size_t& consumed);
  Step skipNested(std::size_t offset, int depth, std::size_t& consumed);
  // Moves payload bytes still to come out of the buffer (kept or read past).
  void takePayload(PushReply& reply);
  Result<void> fill(int fd, std::chrono::milliseconds timeout);

  const std::size_t maxPayload_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0; // first byte not taken
  std::size_t end_ = 0;   // end of the bytes read
  std::string failure_;   // the protocol error of a kFailed step

  // A reply taken in parts across reads.
  bool inArray_ = false;
  long long elements_ = 0;      // of the array
  long long nextIndex_ = 0;     // the element to parse next
  std::size_t payloadLeft_ = 0; // bytes of the payload still to come
  std::size_t crlfLeft_ = 0;    // of the "\r\n" behind it
};

} // namespace vantrel::platform
