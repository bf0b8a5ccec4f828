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

// What the reading gives agrees with the whole reading: the same text, or (read from a leading
// "Data") a text that is not valid UTF-8, which the whole reading refuses and whose parse fails.
void expectAgrees(const std::optional<std::string_view>& text, std::string_view message) {
  if (!text) return;
  const std::optional<std::string> whole = wholeReading(message);
  if (whole) {
    EXPECT_EQ(std::string(*text), *whole) << message;
  } else {
    EXPECT_FALSE(simdjson::validate_utf8(text->data(), text->size())) << message;
  }
}

TEST(StreamEnvelopeTest, ReadingTakesValidEnvelopesAndLeavesTheRestToTheWholeReading) {
  const std::string inner = R"({"data":{"type":"span","data":[{"name":"a<b & \"c\""}]},"headers":null})";
  const std::string data = asJsonText(inner);
  struct Case {
    const char* name;
    std::string message;
    bool taken;
  };
  const Case cases[] = {
      {"topic after", R"({"Data":)" + data + R"(,"Topic":"t"})", true},
      {"topic before", R"({"Topic":"t","Data":)" + data + "}", true},
      {"Data alone", R"({"Data":)" + data + "}", true},
      {"spaces everywhere", " \t{ \"Data\"\n:\r" + data + " , \"Topic\" : \"t\" } \n", true},
      {"other members of every kind", R"({"n":-1.5e3,"b":[true,false,null],"o":{"k":{"x":"\u00e9"}},"Data":)" +
                                          data + "}",
       true},
      {"the same after a leading Data", R"({"Data":)" + data + R"(,"n":-1.5e3,"b":[true,false,null],"o":{"k":{}}})",
       true},
      {"last of repeated Data", R"({"Data":"{}","Data":)" + data + "}", true},
      {"last of repeated Data, the first leading", R"({"Data":)" + data + R"(,"Data":"{}"})", true},
      {"key written with an escape", R"({"D\u0061ta":)" + data + "}", true},
      {"a later Data written with an escape", R"({"Data":"{}","D\u0061ta":)" + data + "}", true},
      {"Data under another letter case", R"({"data":)" + data + "}", false},
      {"Data not a text", R"({"Data":{"data":1}})", false},
      {"a non-text Data before the text", R"({"Data":7,"Data":)" + data + "}", false},
      {"a non-text Data after the text", R"({"Data":)" + data + R"(,"Data":7})", false},
      {"a leading Data not UTF-8 before the text", "{\"Data\":\"\xfc\",\"Data\":" + data + "}", false},
      {"a surrogate pair in Data", R"({"Data":"{\"x\":\"\ud83d\ude00\"}"})", false},
      {"an unescaped control in Data", "{\"Data\":\"{\t}\"}", false},
      {"an unescaped line end in Data", "{\"Data\":\"{}\n\"}", false},
      {"Data never closed", R"({"Data":"{}})", false},
      {"Data never closed, its last quote escaped", R"({"Data":"{\"})", false},
      {"Data closed at the very end", R"({"Data":"{}")", false},
      {"a comma and no member", R"({"Data":"{}",})", false},
      {"a comma and the end", R"({"Data":"{}",)", false},
      {"no comma", R"({"Data":"{}" "Topic":"t"})", false},
      {"trailing bytes", R"({"Data":)" + data + "} x", false},
      {"trailing bytes after more members", R"({"Data":)" + data + R"(,"Topic":"t"}})", false},
      {"a broken atom elsewhere", R"({"Data":)" + data + R"(,"Topic":tru})", false},
      {"a broken number elsewhere", R"({"Topic":1e999,"Data":)" + data + "}", false},
      {"a broken number after a leading Data", R"({"Data":)" + data + R"(,"Topic":1e999})", false},
      {"a bad escape elsewhere", R"({"Topic":"\q","Data":)" + data + "}", false},
      {"a bad escape after a leading Data", R"({"Data":)" + data + R"(,"Topic":"\q"})", false},
      {"a missing comma elsewhere", R"({"Topic":[1 2],"Data":)" + data + "}", false},
      {"not an object", "[1]", false},
      {"null", "null", false},
      {"not JSON", "{", false},
      {"nothing", "", false},
  };
  EnvelopeDataReader reader;
  std::string into;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaddedMessage message(c.message);
    const std::optional<std::string_view> text = reader.read(message.text, message.text.capacity(), into);
    EXPECT_EQ(text.has_value(), c.taken);
    if (text) {
      EXPECT_EQ(std::string(*text), wholeReading(c.message));
    }
    // Without the padding behind it a message is always left to the whole reading.
    EXPECT_FALSE(reader.read(c.message, c.message.size(), into));
  }
}

// A leading "Data" is taken whatever its body's UTF-8: the text is valid UTF-8 exactly when the
// body is, wherever bad bytes stand beside escapes, and the whole reading refuses the others.
TEST(StreamEnvelopeTest, LeadingDataKeepsItsBodysUtf8Validity) {
  const std::string bodies[] = {"\xff", "a\xc3", "\xc3\\n", "\\n\xa9", "\\u00e9\xa9", "\xe2\x82\\\"", "\xc3\xa9\\\"x"};
  EnvelopeDataReader reader;
  std::string into;
  for (const std::string& body : bodies) {
    const std::string raw = "{\"Data\":\"" + body + "\",\"Topic\":\"t\"}";
    const PaddedMessage message(raw);
    const std::optional<std::string_view> text = reader.read(message.text, message.text.capacity(), into);
    ASSERT_TRUE(text.has_value()) << body;
    const bool bodyValid = simdjson::validate_utf8(body.data(), body.size());
    EXPECT_EQ(simdjson::validate_utf8(text->data(), text->size()), bodyValid) << body;
    EXPECT_EQ(wholeReading(raw).has_value(), bodyValid) << body;
    expectAgrees(text, raw);
  }
}

// Envelopes with bytes changed at random: what the reading takes, the whole reading reads alike
// (or refuses for its UTF-8 only, which the parse of the text then finds); what the whole reading
// refuses otherwise, the reading never takes. Both orders of the members are changed.
TEST(StreamEnvelopeTest, ChangedBytesNeverMakeTheReadingsDiffer) {
  const std::string inner =
      R"({"data":{"type":"transaction","data":[{"id":"1","context":{"request":{"headers":{"A":["x/y"]}}}}]},"profile_key":"k"})";
  const std::string originals[] = {
      R"({"Topic":"raw","Data":)" + asJsonText(inner) + R"(,"n":[1,{"a":null}]})",
      R"({"Data":)" + asJsonText(inner) + R"(,"Topic":"raw","n":[1,{"a":null}]})",
  };
  const char bytes[] = {'\\', '"', 'u', '0', 'd', 'x', '{', '}', '[', ']', ',', ':', ' ', '\x01', '\xff', 'n', '1', '\t'};
  std::mt19937 random(5);
  EnvelopeDataReader reader;
  std::string into;
  for (const std::string& original : originals) {
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
      std::string changed = original;
      for (int n = 1 + static_cast<int>(random() % 2); n > 0; --n) {
        changed[random() % changed.size()] = bytes[random() % sizeof bytes];
      }
      const PaddedMessage message(changed);
      const std::optional<std::string_view> text = reader.read(message.text, message.text.capacity(), into);
      if (!text) {
        continue;
      }
      ++taken;
      expectAgrees(text, changed);
      if (HasFailure()) return;
    }
    EXPECT_GT(taken, 100) << original; // the changes that leave a valid envelope are still read
  }
}

} // namespace
} // namespace vantrel::apmfeed
