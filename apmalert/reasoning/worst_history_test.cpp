#include "reasoning/worst_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Channel "X" in two lists: 3 transactions at 10:00 and 4 at 11:00; "Y" only at 10:00.
constexpr std::string_view kHistory = R"({
  "2024-01-01T10:00": {
    "X": [{"id": "a1", "duration": 50, "timestamp": 100},
          {"id": "a2", "duration": 500, "timestamp": 300},
          {"id": "a3", "duration": 5, "timestamp": 200}],
    "Y": [{"id": "y1", "duration": 1, "timestamp": 1}]
  },
  "2024-01-01T11:00": {
    "X": [{"id": "b1", "duration": 40, "timestamp": 900},
          {"id": "b2", "duration": 400, "timestamp": 950},
          {"id": "b3", "duration": 30, "timestamp": 950},
          {"id": "b4", "duration": 300, "timestamp": 800}]
  }
})";

TEST(TopWorstTest, CollectsFromTheNewestUntilEnoughAndKeepsTheLongest) {
  auto history = decodeTransactionHistory(kHistory);
  ASSERT_TRUE(history.ok());
  const struct {
    const char* name;
    const char* channel;
    std::size_t n;
    std::vector<std::string> ids;
    bool found;
    const char* lastId;
  } cases[] = {
      // 11:00 holds 4 < 5, so 10:00 is collected too; the most recent of the 11:00 list is the
      // first of the two with the greatest time.
      {"BothLists", "X", 5, {"a2", "b2", "b4", "a1", "b1"}, true, "b2"},
      // 4 >= 3: the walk stops after 11:00.
      {"NewestListSuffices", "X", 3, {"b2", "b4", "b1"}, true, "b2"},
      {"OnlyInOlderList", "Y", 5, {"y1"}, true, "y1"},
      {"UnknownChannel", "Z", 5, {}, false, ""},
      {"NothingWanted", "X", 0, {}, false, ""},
  };
  for (const auto& c : cases) {
    const auto top = GetTopNTransactionIdsAndTransaction(*history, c.channel, c.n);
    EXPECT_EQ(top.ids, c.ids) << c.name;
    EXPECT_EQ(top.found, c.found) << c.name;
    EXPECT_EQ(top.last.id, c.lastId) << c.name;
  }
}

TEST(TopWorstTest, SpansAreNamedByTraceId) {
  auto history =
      decodeSpanHistory(R"({"1": {"S": [{"id": "s1", "trace_id": "t1", "duration": 1, "timestamp": 5},
                                                     {"id": "s2", "trace_id": "t2", "duration": 9, "timestamp": 4}]}})");
  ASSERT_TRUE(history.ok());
  const auto top = GetTopNSpanIdsAndSpan(*history, "S", kTopWorstCount);
  EXPECT_THAT(top.ids, ElementsAre("t2", "t1"));
  EXPECT_EQ(top.last.id, "s1");
}

TEST(TopWorstTest, UndecodableHistory) {
  EXPECT_FALSE(decodeTransactionHistory("").ok());
  EXPECT_FALSE(decodeTransactionHistory("{\"1\": ").ok());
  EXPECT_FALSE(decodeTransactionHistory("[]").ok());
  // A channel whose value is not a list is skipped; the others stay usable.
  auto history = decodeTransactionHistory(R"({"1": {"X": 5, "Y": [{"id": "y"}]}})");
  ASSERT_TRUE(history.ok());
  EXPECT_THAT(GetTopNTransactionIdsAndTransaction(*history, "X", 5).ids, IsEmpty());
  EXPECT_THAT(GetTopNTransactionIdsAndTransaction(*history, "Y", 5).ids, UnorderedElementsAre("y"));
}

} // namespace
} // namespace vantrel::apmalert
