#include "feed_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "json/encode.h"
#include "testing/feed_texts.h"

namespace vantrel::apmfeed {
namespace {

using testing::feedTextOf;
using testing::writeFeedText;

// A monitor message of `rows` rows, each a little longer than the one before.
structs::MonitorMessage monitorMessage(std::size_t rows, std::string device = "dev") {
  structs::MonitorMessage message;
  message.identifier.device_id = std::move(device);
  message.channel_definition_id = "def";
  for (std::size_t i = 0; i < rows; ++i) {
    structs::MonitorFeed row;
    row.event = "row-" + std::to_string(i);
    row.transaction_name = std::string(i * 7, 'n') + "<&\"\xe2\x80\xa8";
    row.duration = static_cast<std::int64_t>(i);
    row.latitude = 0.5 * static_cast<double>(i);
    message.feed.push_back(std::move(row));
  }
  return message;
}

std::string joined(const std::vector<structs::MonitorFeed>& rows, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += ',';
    json::appendJson(out, rows[i]);
  }
  return out;
}

// The text written head first and row by row is the message's own JSON, with or without rows and
// whatever its envelope holds; its head and every stretch of its rows stand in it as they are
// written alone.
TEST(FeedTextTest, TextIsTheMessageWrittenWholeWithItsRowsInPlace) {
  struct Case {
    const char* name;
    std::size_t rows;
    nlohmann::json apikey;
    std::string device;
  } cases[] = {{"no rows", 0, "", "dev"},
               {"one row", 1, "", "dev"},
               {"several rows", 5, "", "dev"},
               {"null key, escaped device", 3, nullptr, "d\"<\xc3\xa9>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    structs::MonitorMessage message = monitorMessage(c.rows, c.device);
    message.apikey = c.apikey;
    const FeedText text = feedTextOf(message);
    EXPECT_EQ(text.text(), json::encodeJson(message));
    ASSERT_EQ(text.rowCount(), c.rows);
    structs::MonitorMessage envelope = message;
    envelope.feed.clear();
    EXPECT_EQ(std::string(text.head()) + "null}", json::encodeJson(envelope));
    for (std::size_t first = 0; first < c.rows; ++first) {
      EXPECT_EQ(text.row(first), json::encodeJson(message.feed[first]));
      for (std::size_t last = first + 1; last <= c.rows; ++last) {
        EXPECT_EQ(text.rows(first, last), joined(message.feed, first, last)) << first << ".." << last;
      }
    }
  }
}

// A text written again holds the new message alone, whatever the one before held (more rows,
// fewer, none), and keeps the room the longest one took.
TEST(FeedTextTest, WritingAgainKeepsOnlyTheNewMessageAndItsRoom) {
  FeedText reused;
  std::size_t longest = 0;
  for (const std::size_t rows : {6u, 1u, 0u, 3u, 6u, 2u}) {
    SCOPED_TRACE(rows);
    const structs::MonitorMessage message = monitorMessage(rows, "device-" + std::to_string(rows));
    writeFeedText(reused, message);
    const FeedText fresh = feedTextOf(message);
    EXPECT_EQ(reused.text(), fresh.text());
    EXPECT_EQ(reused.head(), fresh.head());
    ASSERT_EQ(reused.rowCount(), fresh.rowCount());
    for (std::size_t i = 0; i < rows; ++i) EXPECT_EQ(reused.row(i), fresh.row(i));
    longest = std::max(longest, fresh.text().size());
    EXPECT_GE(reused.capacity(), longest);
  }
}

} // namespace
} // namespace vantrel::apmfeed
