/*
 * Pins the exact text that joinPieces and appendRecordV build from texts, numbers, lists, maps,
 * errors and an absent optional.
 */
#include "util/value_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::text {
namespace {

TEST(ValueTextTest, PiecesJoinWithSingleBlanksInTheirValueForm) {
  std::vector<int> list{1, 2, 3};
  std::map<std::string, double> map{{"b", 2.5}, {"a", 1}};
  // The first piece ends in its own blank and the joiner adds another, hence two blanks in the
  // expected text.
  EXPECT_EQ(joinPieces("Logging directory: ", "data/logs/x.log"), "Logging directory:  data/logs/x.log");
  EXPECT_EQ(joinPieces("count", 42, true, 1.5, list, map), "count 42 true 1.5 [1 2 3] map[a:1 b:2.5]");
  EXPECT_EQ(joinPieces(Error::wrap("outer: ", Error("inner"))), "outer: inner");
  EXPECT_EQ(joinPieces(std::optional<int>(), 1e6, 'A'), "<nil> 1e+06 65");
  std::string record;
  appendRecordV(record, std::string("id"), false, 3);
  EXPECT_EQ(record, "{id false 3}");
}

} // namespace
} // namespace vantrel::text
