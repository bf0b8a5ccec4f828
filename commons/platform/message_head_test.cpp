#include "platform/message_head.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::platform {
namespace {

const std::string kHead = "*3\r\n$7\r\nmessage\r\n$9\r\nRawAMData\r\n$12\r\n";

TEST(MessageHeadTest, ACompleteHeadGivesChannelAndPayloadSize) {
  MessageHead head;
  const std::string bytes = kHead + "payload.....\r\n*3\r\n"; // the head's channel points into it
  ASSERT_EQ(parseMessageHead(bytes, head), HeadStatus::kComplete);
  EXPECT_EQ(head.channel, "RawAMData");
  EXPECT_EQ(head.payloadBytes, 12u);
  EXPECT_EQ(head.headBytes, kHead.size());

  const std::string binary("*3\r\n$7\r\nmessage\r\n$4\r\na\r\n\0\r\n$0\r\n", 31);
  ASSERT_EQ(parseMessageHead(binary, head), HeadStatus::kComplete);
  EXPECT_EQ(head.channel, std::string("a\r\n\0", 4)); // the channel is taken by its length
  EXPECT_EQ(head.payloadBytes, 0u);
}

TEST(MessageHeadTest, EveryPrefixOfAHeadNeedsMore) {
  for (std::size_t length = 0; length < kHead.size(); ++length) {
    MessageHead head;
    EXPECT_EQ(parseMessageHead(kHead.substr(0, length), head), HeadStatus::kNeedMore) << length;
  }
}

TEST(MessageHeadTest, OtherRepliesAndUnusualFormsAreLeftToTheFullReader) {
  const std::string longChannel(kMaxHeadChannelBytes + 1, 'c');
  for (const std::string& bytes : {
           std::string("*3\r\n$9\r\nsubscribe\r\n$1\r\na\r\n:1\r\n"),
           std::string("*4\r\n$8\r\npmessage\r\n"),
           std::string("-ERR unknown command\r\n"),
           std::string("+OK\r\n"),
           std::string("*3\r\n$7\r\nMessage\r\n"),
           std::string("*3\r\n$7\r\nmessage\r\n$09\r\nRawAMData\r\n$1\r\n"), // a leading zero
           std::string("*3\r\n$7\r\nmessage\r\n$9\r\nRawAMData\r\n$-1\r\n"),  // a nil payload
           std::string("*3\r\n$7\r\nmessage\r\n$9\r\nRawAMData\r\n$12\rx"),
           std::string("*3\r\n$7\r\nmessage\r\n$9\r\nRawAMData\r\n$\r\n"),
           std::string("*3\r\n$7\r\nmessage\r\n$9\r\nRawAMData\r\r$1\r\n"),
           std::string("*3\r\n$7\r\nmessage\r\n$9\r\nRawAMData\r\n$1234567890123456789\r\n"),
           "*3\r\n$7\r\nmessage\r\n$" + std::to_string(longChannel.size()) + "\r\n" + longChannel + "\r\n$1\r\n",
       }) {
    MessageHead head;
    EXPECT_EQ(parseMessageHead(bytes, head), HeadStatus::kOther) << bytes.substr(0, 60);
  }
}

} // namespace
} // namespace vantrel::platform
