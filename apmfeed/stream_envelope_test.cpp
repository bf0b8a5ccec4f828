#include "stream_envelope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/writer.h"

namespace vantrel::apmfeed {
namespace {

// The message with the parser's padding readable behind it.
struct PaddedMessage {
  explicit PaddedMessage(std::string_view message) : text(message) {
    text.reserve(message.size() + simdjson::SIMDJSON_PADDING);
  }
  std::string text;
};

// The inner text as the whole-document reading gives it, or nothing for an error.
std::optional<std::string> wholeReading(std::string_view message) {
  json::JsonParser parser;
  auto outer = parseEnvelopeObject(parser, message);
  if (!outer) return std::nullopt;
  const std::optional<simdjson::dom::element> data = envelopeMember(*outer, "Data");
  if (!data || data->type() != simdjson::dom::element_type::STRING) return std::nullopt;
  return std::string(data->get_string().value_unsafe());
}

std::string asJsonText(std::string_view text) {
  std::string out;
  json::JsonWriter::appendEscaped(out, text);
  return out;
}

TEST(StreamEnvelopeTest, OnDemandReadingTakesValidEnvelopesAndLeavesTheRestToTheWholeReading) {
  const std::string inner = R"({"data":{"type":"span","data":[{"name":"a<b & \"c\""}]},"headers":null})";
  struct Case {
    const char* name;
    std::string message;
    bool taken;
  };
  const Case cases[] = {
      {"topic after", R"({"Data":)" + asJsonText(inner) + R"(,"Topic":"t"})", true},
      {"other members of every kind", R"({"n":-1.5e3,"b":[true,false,null],"o":{"k":{"x":"\u00e9"}},"Data":)" +
                                          asJsonText(inner) + "}",
       true},
      {"last of repeated Data", R"({"Data":"{}","Data":)" + asJsonText(inner) + "}", true},
      {"key written with an escape", R"({"D\u0061ta":)" + asJsonText(inner) + "}", true},
      {"Data under another letter case", R"({"data":)" + asJsonText(inner) + "}", false},
      {"Data not a text", R"({"Data":{"data":1}})", false},
      {"a non-text Data before the text", R"({"Data":7,"Data":)" + asJsonText(inner) + "}", false},
      {"a surrogate pair in Data", R"({"Data":"{\"x\":\"\ud83d\ude00\"}"})", false},
      {"trailing bytes", R"({"Data":)" + asJsonText(inner) + "} x", false},
      {"a broken atom elsewhere", R"({"Data":)" + asJsonText(inner) + R"(,"Topic":tru})", false},
      {"a broken number elsewhere", R"({"Topic":1e999,"Data":)" + asJsonText(inner) + "}", false},
      {"a bad escape elsewhere", R"({"Topic":"\q","Data":)" + asJsonText(inner) + "}", false},
      {"a missing comma elsewhere", R"({"Topic":[1 2],"Data":)" + asJsonText(inner) + "}", false},
      {"not an object", "[1]", false},
      {"null", "null", false},
      {"not JSON", "{", false},
  };
  simdjson::ondemand::parser parser;
  std::string into;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaddedMessage message(c.message);
    const std::optional<std::string_view> text =
        readEnvelopeData(parser, message.text, message.text.capacity(), into);
    EXPECT_EQ(text.has_value(), c.taken);
    if (text) {
      EXPECT_EQ(std::string(*text), wholeReading(c.message));
    }
    // Without the padding behind it a message is always left to the whole reading.
    EXPECT_FALSE(readEnvelopeData(parser, c.message, c.message.size(), into));
  }
}

// Envelopes with bytes changed at random: what the on-demand reading takes, the whole reading
// reads alike; what the whole reading refuses, the on-demand reading never takes.
TEST(StreamEnvelopeTest, ChangedBytesNeverMakeTheReadingsDiffer) {
  const std::string inner =
      R"({"data":{"type":"transaction","data":[{"id":"1","context":{"request":{"headers":{"A":["x/y"]}}}}]},"profile_key":"k"})";
  const std::string original = R"({"Topic":"raw","Data":)" + asJsonText(inner) + R"(,"n":[1,{"a":null}]})";
  const char bytes[] = {'\\', '"', 'u', '0', 'd', 'x', '{', '}', '[', ']', ',', ':', ' ', '\x01', '\xff', 'n', '1'};
  std::mt19937 random(5);
  simdjson::ondemand::parser parser;
  std::string into;
  int taken = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string changed = original;
    for (int n = 1 + static_cast<int>(random() % 2); n > 0; --n) {
      changed[random() % changed.size()] = bytes[random() % sizeof bytes];
    }
    const PaddedMessage message(changed);
    const std::optional<std::string_view> text =
        readEnvelopeData(parser, message.text, message.text.capacity(), into);
    if (!text) continue;
    ++taken;
    ASSERT_EQ(std::string(*text), wholeReading(changed)) << changed;
  }
  EXPECT_GT(taken, 100); // the changes that leave a valid envelope are still read on demand
}

} // namespace
} // namespace vantrel::apmfeed
