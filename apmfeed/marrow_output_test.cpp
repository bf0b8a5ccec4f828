/*
 * Checks the decoder and its diagnostic text without a bus or a manager. The table of cases gives
 * each message a fresh decoder and compares the channels as sorted rows, while a separate test
 * reuses one decoder to show that nothing is carried over from a large message to a small one. The
 * last test sends a decoded message through the text writer.
 */
#include "marrow_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace vantrel::apmfeed {
namespace {

// A decoded channel as "name U R L".
using Row = std::tuple<std::string, float, float, float>;

// Copies the names, because the decoded ones are views that end with the next decode.
std::vector<Row> rows(const MarrowOutput& decoded) {
  std::vector<Row> out;
  for (const MarrowChannel& c : decoded.channels)
    out.emplace_back(std::string(c.name), c.values.U, c.values.R, c.values.L);
  // Tuples compare by name first and then by U, R and L, so a channel found in two groups also
  // gets a fixed order: R 1 comes before R 2.
  std::sort(out.begin(), out.end());
  return out;
}

struct DecodeCase {
  std::string name;
  std::string message;
  // The test sorts the decoded rows only, so a case listed out of order here would fail.
  std::vector<Row> channels; // sorted
};

// Each case runs as a test of its own, named after its name field; names must therefore be unique
// and hold only characters that are valid in a test name.
class MarrowOutputDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MarrowOutputDecodeTest, TakesWhatFitsAndReadsTheRestAsZero) {
  MarrowOutputDecoder decoder;
  EXPECT_EQ(rows(decoder.decode(GetParam().message)), GetParam().channels);
}

// The numeric cases sit at the edges of a 32-bit float. Its largest value is about 3.403e38, so
// 3.4e38 fits while 1e39 and -3.5e38 do not. 16777217 is 2^24 + 1, which needs 25 bits, and rounds
// to 16777216.
INSTANTIATE_TEST_SUITE_P(
    Messages, MarrowOutputDecodeTest,
    ::testing::Values(
        DecodeCase{
            "ChannelsOfEveryGroup",
            R"({"g1":{"a":{"U":10,"R":5,"L":0},"b":{"U":3,"R":2,"L":1}},"g2":{"c":{"U":1,"R":0.5,"L":-1}}})",
            {{"a", 10, 5, 0}, {"b", 3, 2, 1}, {"c", 1, 0.5f, -1}}},
        DecodeCase{"SameChannelInTwoGroupsGivesTwoValues",
                   R"({"g1":{"a":{"R":1}},"g2":{"a":{"R":2}}})",
                   {{"a", 0, 1, 0}, {"a", 0, 2, 0}}},
        DecodeCase{"ChannelNamedTwiceInOneGroupKeepsTheLastEntry",
                   R"({"g":{"a":{"U":9,"R":1},"a":{"R":2}}})",
                   {{"a", 0, 2, 0}}},
        DecodeCase{"MemberNamesIgnoreLetterCase",
                   R"({"g":{"a":{"u":4,"r":3,"l":2,"extra":"x"}}})",
                   {{"a", 4, 3, 2}}},
        DecodeCase{"MissingMembersReadZero", R"({"g":{"a":{"R":7}}})", {{"a", 0, 7, 0}}},
        DecodeCase{"WrongTypesReadZeroAndTheRestIsUsed",
                   R"({"g":{"a":{"U":"10","R":true,"L":[1]},"b":{"U":2,"R":{"x":1},"L":null},"c":{"R":4}}})",
                   {{"a", 0, 0, 0}, {"b", 2, 0, 0}, {"c", 0, 4, 0}}},
        DecodeCase{"ChannelEntryNotAnObjectReadsZero",
                   R"({"g":{"a":5,"b":"x","c":null,"d":[1],"e":{"R":1}}})",
                   {{"a", 0, 0, 0}, {"b", 0, 0, 0}, {"c", 0, 0, 0}, {"d", 0, 0, 0}, {"e", 0, 1, 0}}},
        DecodeCase{"GroupNotAnObjectHasNoChannels",
                   R"({"g1":5,"g2":null,"g3":[{"a":{}}],"g4":{"a":{"R":1}}})",
                   {{"a", 0, 1, 0}}},
        DecodeCase{"NumbersBeyondFloatRangeReadZero",
                   R"({"g":{"a":{"U":1e39,"R":-3.5e38,"L":3.4e38}}})",
                   {{"a", 0, 0, 3.4e38f}}},
        DecodeCase{
            "NumbersAreRoundedToFloat", R"({"g":{"a":{"R":0.1,"U":16777217}}})", {{"a", 16777216, 0.1f, 0}}},
        DecodeCase{"NotJsonGivesNothing", "not json", {}},
        DecodeCase{"TruncatedJsonGivesNothing", R"({"g":{"a":{"R":1})", {}},
        DecodeCase{"NumberBeyondDoubleRangeGivesNothing", R"({"g":{"a":{"R":1e400},"b":{"R":1}}})", {}},
        DecodeCase{"TopLevelNotAnObjectGivesNothing", R"([{"g":{"a":{"R":1}}}])", {}},
        DecodeCase{"EmptyMessageGivesNothing", "", {}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(MarrowOutputDecoderTest, ManyChannelsInOneMessage) {
  std::string message = R"({"g":{)";
  // Large enough to leave the name index with at least 100,000 buckets. The following message has
  // two channels, and 4 * 2 + 64 = 72 is far below that, so the decoder replaces the index instead
  // of clearing it.
  constexpr int kChannels = 100'000;
  for (int i = 0; i < kChannels; ++i) {
    if (i > 0) message += ',';
    message += "\"c" + std::to_string(i) + "\":{\"U\":" + std::to_string(i) + ",\"R\":1,\"L\":0}";
  }
  message += "}}";
  MarrowOutputDecoder decoder;
  // This refers to the decoder's own storage, so all checks on it must come before the decoder is
  // used again.
  const MarrowOutput& decoded = decoder.decode(message);
  ASSERT_EQ(decoded.channels.size(), static_cast<std::size_t>(kChannels));
  EXPECT_EQ(decoded.channels.back().name, "c99999");
  // Whole numbers up to 2^24 are exact in a float, so comparing for equality is sound here.
  EXPECT_EQ(decoded.channels.back().values.U, 99999.0f);
  // The decoder is reused: a small message after a large one holds only its own channels.
  EXPECT_EQ(rows(decoder.decode(R"({"g":{"x":{"R":1},"y":{"R":2}}})")),
            (std::vector<Row>{{"x", 0, 1, 0}, {"y", 0, 2, 0}}));
}

TEST(MarrowOutputTextTest, WritesTheDecodedMessageWithShortestFloats) {
  MarrowOutputDecoder decoder;
  std::string text;
  appendMarrowOutputText(text, decoder.decode(R"({"g1":{"a":{"U":1e39,"R":0.1,"L":"x"}},"g2":5,"g<3":{}})"));
  // 1e39 and "x" were read as 0, g2 keeps its key although it has no channels, and the writer
  // escapes "<" in a key.
  EXPECT_EQ(text, R"({"g1":{"a":{"U":0,"R":0.1,"L":0}},"g2":{},"g\u003c3":{}})");
}

} // namespace
} // namespace vantrel::apmfeed
