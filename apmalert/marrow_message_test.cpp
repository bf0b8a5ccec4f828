/*
 * Feeds JSON messages to parseStringToChannelStruct and checks either the channel records it leads
 * to or a fragment of its error text. A successful parse goes on through channelRecords, so the
 * table covers decoding and flattening together. A row with a non-empty error expects rejection
 * and its records are not looked at; the other rows compare the complete record list. A separate
 * test fixes the printed form of a Channel.
 */
#include "marrow_message.h"
#include "util/value_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel::apmalert {
namespace {

using ::testing::HasSubstr;

struct ParseCase {
  std::string name;
  std::string payload;
  std::vector<std::pair<std::string, double>> records; // sorted; ignored when error is set
  std::string error;                                   // part of the error text
};

// Needs no set-up of its own; it ties the table rows to the test body.
class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, RecordsOrError) {
  const ParseCase& c = GetParam();
  auto parsed = parseStringToChannelStruct(c.payload);
  // The error text is matched as a substring, so the decoder may add position details around it.
  // Returning here keeps the failed result from being dereferenced below.
  if (!c.error.empty()) {
    ASSERT_FALSE(parsed.ok());
    EXPECT_THAT(parsed.error().message(), HasSubstr(c.error));
    return;
  }
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  std::vector<std::pair<std::string, double>> records;
  for (const Channel& channel : channelRecords(*parsed)) records.emplace_back(channel.name, channel.value);
  // Pairs sort by name, then value, so the comparison does not depend on the order of the records.
  // Channel "a" in two groups gives {"a", 1} and {"a", 2}, and both must survive.
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, c.records);
}

// The lambda turns each row's name into the test name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseTest,
    ::testing::Values(
        ParseCase{"TwoChannels",
                  R"({"g": {"a": {"L": 1, "R": 2, "U": 3}, "b": {"R": 5}}})",
                  {{"a", 2}, {"b", 5}},
                  ""},
        ParseCase{"MissingRReadsZero", R"({"g": {"a": {"L": 1, "U": 3}}})", {{"a", 0}}, ""},
        ParseCase{"KeysIgnoreCaseAndExtrasIgnored",
                  R"({"g": {"a": {"r": 7.5, "extra": "text", "x": [1]}}})",
                  {{"a", 7.5}},
                  ""},
        ParseCase{"SameChannelInTwoGroups",
                  R"({"g1": {"a": {"R": 1}}, "g2": {"a": {"R": 2}}})",
                  {{"a", 1}, {"a", 2}},
                  ""},
        ParseCase{"NullGroupHasNoChannels", R"({"g1": null, "g2": {"a": {"R": 4}}})", {{"a", 4}}, ""},
        ParseCase{"NullValuesObjectReadsZero", R"({"g": {"a": null}})", {{"a", 0}}, ""},
        ParseCase{"NullNumberReadsZero", R"({"g": {"a": {"R": null}}})", {{"a", 0}}, ""},
        ParseCase{"EmptyObject", "{}", {}, ""}, ParseCase{"Empty", "", {}, "Empty data"},
        ParseCase{"NotJson", "not json", {}, "parse error"},
        ParseCase{"TruncatedJson", R"({"g": {"a": {"R": 1})", {}, "parse error"},
        ParseCase{"RIsText",
                  R"({"g": {"a": {"R": 1}, "b": {"R": "5"}}})",
                  {},
                  "cannot read string as number at g.b.R"},
        ParseCase{"LIsBoolean", R"({"g": {"a": {"L": true, "R": 1}}})", {}, "cannot read boolean as number"},
        ParseCase{"ChannelIsNumber", R"({"g": {"a": 5}})", {}, "cannot read number as channel values object"},
        ParseCase{"GroupIsArray", R"({"g": [1, 2]})", {}, "cannot read array as object of channels"},
        ParseCase{"TopLevelArray", R"([{"g": {}}])", {}, "cannot read array as object of groups"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ChannelRecordTest, PrintsAsNameAndValueInBraces) {
  EXPECT_EQ(text::toV(Channel{"svc_cpu", 2.5}), "{svc_cpu 2.5}");
}

} // namespace
} // namespace vantrel::apmalert
