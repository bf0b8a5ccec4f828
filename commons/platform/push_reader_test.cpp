#include "platform/push_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;

// A connected pair of sockets that keep the boundaries of what is written: each write reaches the
// reader as one read, so a test decides exactly where the bytes of a reply are split.
class PacketPair {
 public:
  PacketPair() {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) ADD_FAILURE() << "socketpair failed";
  }
  ~PacketPair() {
    closeWriter();
    ::close(fds_[0]);
  }
  void write(std::string_view bytes) const {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int reader() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

std::string bulk(std::string_view text) {
  std::string out = "$";
  out += std::to_string(text.size());
  out += "\r\n";
  out += text;
  out += "\r\n";
  return out;
}
std::string push(std::string_view channel, std::string_view payload) {
  std::string out = "*3\r\n";
  out += bulk("message");
  out += bulk(channel);
  out += bulk(payload);
  return out;
}

struct Received {
  PushReply::Type type;
  PushReply::Kind kind;
  std::string text;
  std::string channel;
  std::string payload;
  std::size_t refusedBytes;
  bool operator==(const Received&) const = default;
};

Received message(std::string channel, std::string payload) {
  return {PushReply::Type::Array, PushReply::Kind::Message, "", std::move(channel), std::move(payload), 0};
}

std::vector<Received> readAll(PushReader& reader, int fd, std::size_t count) {
  std::vector<Received> out;
  PushReply reply;
  for (std::size_t i = 0; i < count; ++i) {
    auto read = reader.next(fd, reply, 0ms);
    if (!read) {
      ADD_FAILURE() << read.error().message();
      break;
    }
    if (reply.type == PushReply::Type::Array && reply.kind == PushReply::Kind::Message &&
        reply.refusedBytes == 0) {
      EXPECT_GE(reply.payload.capacity(), reply.payload.size() + kPayloadPadding);
    }
    out.push_back(
        {reply.type, reply.kind, reply.text, reply.channel, std::move(reply.payload), reply.refusedBytes});
  }
  return out;
}

struct StreamCase {
  const char* name;
  std::vector<std::string> packets; // as they arrive
  std::vector<Received> replies;
};

class PushReaderStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PushReaderStreamTest, RepliesComeOutWholeAndInOrder) {
  PacketPair pair;
  for (const std::string& packet : GetParam().packets) pair.write(packet);
  PushReader reader(16);
  EXPECT_EQ(readAll(reader, pair.reader(), GetParam().replies.size()), GetParam().replies);
  EXPECT_EQ(reader.bufferedForTest(), 0u);
}

const std::string kSubscribed = "*3\r\n" + bulk("subscribe") + bulk("events") + ":1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PushReaderStreamTest,
    ::testing::Values(
        StreamCase{"OneMessage", {push("events", "{\"a\":1}")}, {message("events", "{\"a\":1}")}},
        StreamCase{"ConfirmationThenTwoMessagesInOneRead",
                   {kSubscribed + push("events", "one") + push("events", "two")},
                   {{PushReply::Type::Array, PushReply::Kind::Subscribe, "", "events", "", 0},
                    message("events", "one"),
                    message("events", "two")}},
        StreamCase{"BinaryPayloadWithLineBreaks",
                   {push("events", std::string("a\r\n\0b", 5))},
                   {message("events", std::string("a\r\n\0b", 5))}},
        StreamCase{"EmptyPayload", {push("events", "")}, {message("events", "")}},
        // 17 bytes against a limit of 16: refused, and the next one (exactly 16) still comes.
        StreamCase{"RefusedThenAtTheLimit",
                   {push("events", std::string(17, 'x')), push("events", std::string(16, 'y'))},
                   {{PushReply::Type::Array, PushReply::Kind::Message, "", "events", "", 17},
                    message("events", std::string(16, 'y'))}},
        StreamCase{"RefusedAcrossReads",
                   {"*3\r\n" + bulk("message") + bulk("events") + "$20\r\n0123456", "789012345678",
                    "9\r\n" + push("events", "next")},
                   {{PushReply::Type::Array, PushReply::Kind::Message, "", "events", "", 20},
                    message("events", "next")}},
        StreamCase{"StatusErrorIntegerAndNil",
                   {"+OK\r\n-ERR wrong\r\n:42\r\n$-1\r\n*-1\r\n"},
                   {{PushReply::Type::Status, PushReply::Kind::Other, "OK", "", "", 0},
                    {PushReply::Type::Error, PushReply::Kind::Other, "ERR wrong", "", "", 0},
                    {PushReply::Type::Integer, PushReply::Kind::Other, "", "", "", 0},
                    {PushReply::Type::Nil, PushReply::Kind::Other, "", "", "", 0},
                    {PushReply::Type::Nil, PushReply::Kind::Other, "", "", "", 0}}},
        // Elements the reader does not look at, nested arrays among them, are read past.
        StreamCase{"OtherElementsReadPast",
                   {"*5\r\n" + bulk("message") + bulk("events") + bulk("p") +
                    "*2\r\n*1\r\n:1\r\n$-1\r\n+x\r\n" + push("events", "after")},
                   {message("events", "p"), message("events", "after")}}),
    [](const auto& param) { return std::string(param.param.name); });

// Every place where the bytes of a message can be cut between two reads gives the same message.
TEST(PushReaderTest, AMessageCutAnywhereComesOutWhole) {
  const std::string whole = push("RawAMData", "{\"Data\":\"x\"}") + push("RawAMData", "second");
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    PacketPair pair;
    pair.write(whole.substr(0, cut));
    pair.write(whole.substr(cut));
    PushReader reader(1 << 20);
    EXPECT_EQ(
        readAll(reader, pair.reader(), 2),
        (std::vector<Received>{message("RawAMData", "{\"Data\":\"x\"}"), message("RawAMData", "second")}));
  }
}

// A payload many times the read buffer arrives whole, across many reads.
TEST(PushReaderTest, APayloadLargerThanTheBufferArrivesWhole) {
  std::string payload(3u << 20, 'p');
  for (std::size_t i = 0; i < payload.size(); i += 4093) payload[i] = static_cast<char>('a' + i % 26);
  PacketPair pair;
  std::thread writer([&] {
    const std::string bytes = push("big", payload) + push("big", "small");
    for (std::size_t at = 0; at < bytes.size(); at += 100000) pair.write(bytes.substr(at, 100000));
  });
  PushReader reader(4u << 20);
  const std::vector<Received> received = readAll(reader, pair.reader(), 2);
  writer.join();
  EXPECT_EQ(received, (std::vector<Received>{message("big", payload), message("big", "small")}));
}

struct FailureCase {
  const char* name;
  std::string bytes;
  std::string error;
};

class PushReaderFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PushReaderFailureTest, ReadingFailsWithTheReason) {
  PacketPair pair;
  if (!GetParam().bytes.empty()) pair.write(GetParam().bytes);
  pair.closeWriter();
  PushReader reader(1024);
  PushReply reply;
  auto read = reader.next(pair.reader(), reply, 0ms);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), GetParam().error);
  EXPECT_EQ(reader.bufferedForTest(), 0u); // nothing of the failed connection is kept
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushReaderFailureTest,
    ::testing::Values(FailureCase{"Closed", "", "server closed the connection"},
                      FailureCase{"ClosedInsideAMessage", "*3\r\n$7\r\nmessage\r\n$3\r\nev",
                                  "server closed the connection"},
                      FailureCase{"UnknownTypeByte", "?what\r\n",
                                  "protocol error: byte 0x3f as a reply type"},
                      FailureCase{"BadLength", "*3\r\n$x\r\n", "protocol error: bad integer in a reply"},
                      FailureCase{"NestedTooDeep", "*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n:1\r\n",
                                  "protocol error: replies nested deeper than 7"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PushReaderTest, AReceiveTimeOutIsNamed) {
  PacketPair pair;
  const timeval timeout{0, 20000};
  ASSERT_EQ(setsockopt(pair.reader(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
  PushReader reader(1024);
  PushReply reply;
  auto read = reader.next(pair.reader(), reply, 20ms);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "i/o timeout after 20 ms");
}

} // namespace
} // namespace vantrel::platform
