/*
 * Puts small record types through the decoder and the writer, and compares the outcome with
 * hand-written JSON and field values or with a second route to the same answer. Decoding goes
 * either through decodeJson into a record, or through JsonParser::parse and decodeElementReusing
 * into one that still holds earlier data; both must end alike. Encoding goes from encodeJson
 * through encodeFields to JsonWriter, whose escaping is also called directly with appendEscaped.
 * The tests share record types but no state, so they can run in any order.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>

#include "json/decode.h"
#include "json/encode.h"

namespace vantrel::json {
namespace {

// `port` is left out when 0, so a default Inner encodes as {"name":""}.
struct Inner {
  std::string name;
  std::int64_t port = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("name", &Inner::name), field("port", &Inner::port, kOmitEmpty));
  }
};

// Pairs marked and unmarked fields of like types: `duration` is written even when 0 while `rate`
// is left out, and an empty `headers` is written as null while an empty `ids` disappears. Changing
// a mark or the order in jsonFields() changes the expected texts below.
struct Outer {
  std::int64_t timestamp = 0;
  std::string Name;
  double duration = 0;
  bool sampled = false;
  Inner inner;
  std::vector<std::string> ids;
  std::map<std::string, std::vector<std::string>> headers;
  AnyMap tags;
  nlohmann::json body;
  // For an optional only nullopt counts as empty, so a version of "" is still written.
  std::optional<std::string> version;
  double rate = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        field("timestamp", &Outer::timestamp), field("Name", &Outer::Name),
        field("duration", &Outer::duration), field("sampled", &Outer::sampled), field("inner", &Outer::inner),
        field("ids", &Outer::ids, kOmitEmpty), field("headers", &Outer::headers),
        field("tags", &Outer::tags, kOmitEmpty), field("body", &Outer::body, kOmitEmpty),
        field("version", &Outer::version, kOmitEmpty), field("rate", &Outer::rate, kOmitEmpty));
  }
};

// The input gives its members in another order than jsonFields() does, so the order of the output
// can come only from the declaration. `rate` is 0 and vanishes, the tags z, a, m come out as a, m,
// z, and 12.0 is written as 12.
TEST(RecordTest, RoundTripWritesDeclarationOrderSortedMapsAndEscapes) {
  Outer record;
  const std::string input =
      R"({"rate":0,"tags":{"z":1.0,"a":"<b>&","m":[1,2.5,null]},"inner":{"port":8080,"name":"db"},
    "headers":{"X-B":["2"],"Accept":["text/html","*/*"]},"Name":"GET /api?a=1&b=2","duration":12.0,
    "timestamp":1700000000000000,"sampled":true,"ids":["x"],"version":"","body":{"k":12345678}})";
  ASSERT_TRUE(decodeJson(record, input).ok());
  EXPECT_EQ(
      encodeJson(record),
      R"({"timestamp":1700000000000000,"Name":"GET /api?a=1\u0026b=2","duration":12,"sampled":true,)"
      R"("inner":{"name":"db","port":8080},"ids":["x"],"headers":{"Accept":["text/html","*/*"],"X-B":["2"]},)"
      R"("tags":{"a":"\u003cb\u003e\u0026","m":[1,2.5,null],"z":1},"body":{"k":12345678},"version":""})");
}

// `inner` stays although all its members are empty, because isEmptyValue() is false for a record.
// `headers` shows as null since it carries no kOmitEmpty; the other empty containers do and are
// gone.
TEST(RecordTest, OmitsEmptiesAndWritesAbsentListsAndMapsAsNull) {
  Outer record;
  EXPECT_EQ(encodeJson(record),
            R"({"timestamp":0,"Name":"","duration":0,"sampled":false,"inner":{"name":""},"headers":null})");
}

// `ok` says nothing about the other expectations: with `ok` false, members that could be read
// still hold their new values.
struct DecodeCase {
  const char* name;
  const char* input;
  bool ok;
  std::int64_t timestamp;
  std::string Name;
  std::int64_t port;
  std::string innerName;
};

TEST(RecordTest, DecodingRules) {
  const DecodeCase cases[] = {
      {"keys match without letter case", R"({"TIMESTAMP":5,"name":"n","Inner":{"PORT":1,"nAmE":"i"}})", true,
       5, "n", 1, "i"},
      {"exact match wins over a case variant", R"({"name":"folded","Name":"exact"})", true, 0, "exact", 0,
       ""},
      {"unknown keys are ignored", R"({"other":{"deep":[1,2]},"timestamp":7})", true, 7, "", 0, ""},
      {"a fraction in an integer field leaves it empty, the rest is read",
       R"({"timestamp":0.12,"Name":"kept"})", false, 0, "kept", 0, ""},
      {"wrong type for a record leaves it empty", R"({"inner":"text","timestamp":3})", false, 3, "", 0, ""},
      {"wrong type deep inside keeps the sibling fields", R"({"inner":{"port":"80","name":"db"}})", false, 0,
       "", 0, "db"},
      {"null leaves the field as it was", R"({"timestamp":null,"Name":null})", true, 0, "", 0, ""},
  };
  // Each case gets a new record, so a field left as it was shows its initial 0 or "". With a port
  // of "80" only inner.port is lost: inner.name still becomes db, and `ok` turns false.
  for (const auto& c : cases) {
    Outer record;
    const auto result = decodeJson(record, c.input);
    EXPECT_EQ(result.ok(), c.ok) << c.name;
    EXPECT_EQ(record.timestamp, c.timestamp) << c.name;
    EXPECT_EQ(record.Name, c.Name) << c.name;
    EXPECT_EQ(record.inner.port, c.port) << c.name;
    EXPECT_EQ(record.inner.name, c.innerName) << c.name;
  }
}

// Keys that differ in letter case only: each JSON key goes to its exact twin, and a key that
// matches neither exactly to the first field it matches without regard to case.
TEST(RecordTest, ExactKeysWinOverCaseTwins) {
  // Both keys fold to the same letters, so for a key like NAME the declaration order decides:
  // `lower` stands first and takes it. Swapping the two field() calls would change the expected
  // values.
  struct Twins {
    std::string lower;
    std::string capital;
    static constexpr auto jsonFields() {
      return std::make_tuple(field("name", &Twins::lower), field("Name", &Twins::capital));
    }
  };
  struct Case {
    const char* input;
    const char* lower;
    const char* capital;
  };
  // The last input writes `lower` twice: namE folds to it and stores x, then the exact key name
  // replaces that with l, and `capital` stays empty.
  for (const Case& c :
       {Case{R"({"Name":"c","name":"l"})", "l", "c"}, Case{R"({"NAME":"x"})", "x", ""},
        Case{R"({"nAME":"x","Name":"c"})", "x", "c"}, Case{R"({"namE":"x","name":"l"})", "l", ""}}) {
    Twins twins;
    ASSERT_TRUE(decodeJson(twins, c.input).ok()) << c.input;
    EXPECT_EQ(twins.lower, c.lower) << c.input;
    EXPECT_EQ(twins.capital, c.capital) << c.input;
  }
}

// Keys of every length class the matcher compares in words: a key is found only by itself, or by
// a twin that differs in letter case, whichever byte differs.
TEST(RecordTest, KeysDifferingInAnyOneByteAreTold) {
  // Each key is the beginning of the next, so a comparison that looks at too few bytes would
  // report a wrong index. The lengths lie on and next to powers of two, such as 7, 8, 9 and 16,
  // 17.
  static constexpr std::array<std::string_view, 9> kKeys = {
      "a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop", "abcdefghijklmnopq"};
  static constexpr detail::FieldKeys<kKeys.size()> kFields{kKeys};
  for (std::size_t field = 0; field < kKeys.size(); ++field) {
    const std::string key(kKeys[field]);
    EXPECT_EQ(kFields.find(key), static_cast<int>(field)) << key;
    for (std::size_t at = 0; at < key.size(); ++at) {
      std::string changed = key;
      // '_' is no letter, and setting its lower-case bit gives 0x7f, which is none either, so a
      // comparison that ignores case must refuse it as well.
      changed[at] = '_';
      EXPECT_EQ(kFields.find(changed), -1) << changed;
      // Capitalises a single letter, as abc to aBc, so folding has to work for each byte
      // separately and not just for whole keys in capitals.
      changed[at] = static_cast<char>(key[at] - 'a' + 'A');
      EXPECT_EQ(kFields.find(changed), static_cast<int>(field)) << changed;
    }
    // One byte more must not match either: abc becomes abca, which agrees with the key abcd in its
    // first three bytes only.
    EXPECT_EQ(kFields.find(key + "a"), -1) << key;
  }
}

// `limit` starts at 7 rather than 0, so that a reused record cleared to zero instead of to its
// initial value is noticed.
struct Batch {
  std::vector<Outer> data;
  std::int64_t limit = 7;
  std::optional<Inner> extra;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("data", &Batch::data), field("limit", &Batch::limit),
                           field("extra", &Batch::extra, kOmitEmpty));
  }
};

// Decoding into a value that holds an earlier decode ends exactly where decoding into a new
// value does, whatever the earlier one left behind.
TEST(RecordTest, ReusingDecodeEndsLikeANewValue) {
  // Gives every member of Batch, and in the first list entry every member of Outer, a value other
  // than its initial one, so that whatever a later decode fails to reset stays visible.
  constexpr const char* kRich =
      R"({"limit":9,"extra":{"name":"x","port":3},"data":[
         {"timestamp":5,"Name":"a long name that needs its own buffer","duration":1.5,"sampled":true,
          "inner":{"name":"db","port":5432},"ids":["i1","i2"],"headers":{"A":["1"]},"tags":{"t":1},
          "body":{"k":[1]},"version":"1","rate":0.5},
         {"Name":"second","inner":{"name":"cache"}}]})";
  struct Case {
    const char* name;
    const char* earlier;
    const char* next;
  };
  // The key given twice needs two rules at once: the first `inner` must drop the earlier db and
  // 5432, but the second must keep what the first wrote, which gives name a and port 2. With [1]
  // decoding fails, yet the reused record must still return to limit 7, no data and no extra.
  const Case cases[] = {
      {"fewer records, missing members return to their initial values", kRich, R"({"data":[{"Name":"n"}]})"},
      {"more records than before", R"({"data":[{"Name":"only"}]})", kRich},
      {"nulls and wrong types after values", kRich,
       R"({"limit":null,"extra":null,"data":[{"timestamp":"x","Name":null,"inner":"text","ids":null,
           "headers":{"A":"1"},"tags":null,"version":null},{"inner":{"port":"80"}}]})"},
      {"a key given twice merges as it does into a new value", kRich,
       R"({"data":[{"inner":{"name":"a"},"inner":{"port":2}}]})"},
      {"free-form members change shape and keys", kRich,
       R"({"data":[{"headers":{"B":["2","3"],"A":null},"tags":{"u":[1,{"x":null}],"t":"text","d":1,"d":"two"},
           "body":[1,"a"]},{"headers":{"C":["a long value that needs its own buffer"]},"tags":{"t":{"deep":[true]}},
           "body":"text"}]})"},
      {"no list at all", kRich, R"({"limit":1})"},
      {"not an object", kRich, R"([1])"},
  };
  for (const auto& c : cases) {
    // Decoding into a new Batch is the reference, so a case needs no expected values of its own,
    // and a wrong type may fail here as long as reuse fails the same way.
    Batch expected;
    const Result<void> expectedResult = decodeJson(expected, c.next);

    Batch reused;
    ASSERT_TRUE(decodeJson(reused, c.earlier).ok()) << c.name;
    // A simdjson element points into the storage of its parser, so the parser must stay alive, and
    // parse nothing else, until decoding is done.
    JsonParser parser;
    auto element = parser.parse(c.next);
    ASSERT_TRUE(element.ok()) << c.name;
    const Result<void> result = decodeElementReusing(reused, *element);

    // The records define no operator==, so their JSON stands in for them. That text cannot tell a
    // present but empty optional map from an absent one; the test after this one compares the
    // optionals themselves.
    EXPECT_EQ(encodeJson(reused), encodeJson(expected)) << c.name;
    EXPECT_EQ(result.ok(), expectedResult.ok()) << c.name;
    // error() is read only when both decodes failed; if just one did, the comparison of ok() above
    // has already reported it.
    if (!result.ok() && !expectedResult.ok()) {
      EXPECT_EQ(result.error().message(), expectedResult.error().message()) << c.name;
    }
  }
}

struct WithOptionalMap {
  std::optional<AnyMap> headers;
  static constexpr auto jsonFields() { return std::make_tuple(field("headers", &WithOptionalMap::headers)); }
};

// An optional map tells a present object, even an empty one, from an absent or null one, however
// it was decoded; the record writes both empty forms as null.
TEST(RecordTest, OptionalMapKeepsWhetherTheObjectWasPresent) {
  struct Case {
    const char* next;
    std::optional<AnyMap> expected;
  };
  // nlohmann::json compares integer and floating numbers by value, so the expected 1.0 does not
  // settle in which of the two forms the 1 is held.
  const Case cases[] = {
      {R"({})", std::nullopt},
      {R"({"headers":null})", std::nullopt},
      {R"({"headers":"text"})", std::nullopt},
      {R"({"headers":{}})", AnyMap{}},
      {R"({"headers":{"a":1}})", AnyMap{{"a", 1.0}}},
  };
  // The earlier states are no map, an empty map and a filled one, and each case must end the same
  // from all three. After the filled map, {} has to give nullopt, not a map that was merely
  // emptied.
  for (const char* earlier : {R"({})", R"({"headers":{}})", R"({"headers":{"old":"x","a":2}})"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(earlier) + " then " + c.next);
      // The decode result is dropped because a text for `headers` is a reported error; what counts
      // here is the value left behind.
      WithOptionalMap fresh;
      (void)decodeJson(fresh, c.next);
      EXPECT_EQ(fresh.headers, c.expected);

      WithOptionalMap reused;
      ASSERT_TRUE(decodeJson(reused, earlier).ok());
      JsonParser parser;
      auto element = parser.parse(c.next);
      ASSERT_TRUE(element.ok());
      (void)decodeElementReusing(reused, *element);
      EXPECT_EQ(reused.headers, c.expected);
    }
  }
  // The two empty forms take different ways through encodeValue: the present map gets to the map
  // branch and is found empty there, the absent one ends in the optional branch. Both call
  // writer.null().
  WithOptionalMap empty;
  empty.headers.emplace();
  EXPECT_EQ(encodeJson(empty), R"({"headers":null})");
  EXPECT_EQ(encodeJson(WithOptionalMap{}), R"({"headers":null})");
}

TEST(RecordTest, ReusingDecodeKeepsTextBuffers) {
  Batch batch;
  ASSERT_TRUE(decodeJson(batch, R"({"data":[{"Name":"a long name that needs its own buffer"}]})").ok());
  // The texts have 37 and 34 characters, so the second fits the capacity of the first, and both
  // exceed what common std::string implementations store inside the object. With short texts an
  // equal pointer would not show that a heap buffer was kept.
  const char* buffer = batch.data[0].Name.data();
  JsonParser parser;
  auto element = parser.parse(R"({"data":[{"Name":"another name, just as long as that"}]})");
  ASSERT_TRUE(element.ok());
  ASSERT_TRUE(decodeElementReusing(batch, *element).ok());
  EXPECT_EQ(batch.data[0].Name, "another name, just as long as that");
  EXPECT_EQ(batch.data[0].Name.data(), buffer);
}

TEST(RecordTest, ErrorsNameTheFieldAndInvalidJsonLeavesTheRecordAlone) {
  Outer record;
  record.Name = "before";
  // The message joins the keys on the way with dots, inner and then port, and calls the type int64
  // whatever its C++ name is.
  auto result = decodeJson(record, R"({"inner":{"port":1.5}})");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "json: cannot unmarshal number into field inner.port of type int64");
  // Text that does not parse must fail before a field is touched. The array further down does
  // parse, and fails because it is the wrong type for a record.
  result = decodeJson(record, "{not json");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(record.Name, "before");
  result = decodeJson(record, "[1,2]");
  EXPECT_FALSE(result.ok());
}

// A record that holds itself, as error causes do.
struct Chain {
  // A vector may be declared with the still incomplete Chain as its element type since C++17.
  std::vector<Chain> next;
  std::int64_t number = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("next", &Chain::next), field("number", &Chain::number));
  }
};

// The field path of an error deep inside nested records costs the depth to write, not two to the
// depth: 200 levels (an input of a few KB) with a wrong value at every level decode at once, and
// the first error names its whole path.
TEST(RecordTest, ErrorsDeepInsideNestedRecordsNameTheirPathCheaply) {
  // If each level doubled the work, 200 levels would take 2^200 steps, so a decoder with that cost
  // would never finish this test.
  constexpr int kDepth = 200;
  std::string text;
  // `number` stands before `next`, so the outermost wrong value is met first and its path is just
  // number. The 200 errors found further in must not replace it.
  for (int i = 0; i < kDepth; ++i) text += R"({"number":"x","next":[)";
  text += R"({"number":"deepest"})";
  for (int i = 0; i < kDepth; ++i) text += "]}";
  Chain chain;
  auto result = decodeJson(chain, text);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "json: cannot unmarshal string into field number of type int64");

  text.clear();
  // Here only the innermost value is wrong. Its path gets one "next." for each level and no list
  // index: two levels would read next.next.number.
  for (int i = 0; i < kDepth; ++i) text += R"({"next":[)";
  text += R"({"number":"deepest"})";
  for (int i = 0; i < kDepth; ++i) text += "]}";
  result = decodeJson(chain, text);
  ASSERT_FALSE(result.ok());
  std::string path;
  for (int i = 0; i < kDepth; ++i) path += "next.";
  EXPECT_EQ(result.error().message(),
            "json: cannot unmarshal string into field " + path + "number of type int64");
}

struct Narrow {
  float value = 0;
  static constexpr auto jsonFields() { return std::make_tuple(field("value", &Narrow::value)); }
};

TEST(RecordTest, FloatFieldsTakeTheNearestFloatAndRefuseNumbersBeyondTheirRange) {
  struct Case {
    std::string text;
    float expected;
    bool ok;
  };
  // 3.4028235e38 lies just beyond the largest float, about 3.40282347e38, but by less than half a
  // float step, so it rounds to that float and is taken. 3.5e38 is too far out and is refused.
  for (const Case& c :
       {Case{R"({"value":0.1})", 0.1f, true}, Case{R"({"value":3.4028234e38})", 3.4028234e38f, true},
        Case{R"({"value":-3.4028235e38})", -3.4028235e38f, true}, Case{R"({"value":3.5e38})", 7, false},
        Case{R"({"value":-1e39})", 7, false}}) {
    Narrow record;
    // A value other than 0 shows that a refused number leaves the field alone: storing 0 or
    // infinity would not compare equal to 7.
    record.value = 7;
    const auto result = decodeJson(record, c.text);
    EXPECT_EQ(result.ok(), c.ok) << c.text;
    EXPECT_EQ(record.value, c.expected) << c.text;
    if (!c.ok) {
      EXPECT_EQ(result.error().message(), "json: cannot unmarshal number into field value of type float32");
    }
  }
}

// Plain runs are skipped several bytes at a time: every byte value must still be caught at every
// position within and across those steps.
TEST(RecordTest, EveryByteIsEscapedWhereverItStands) {
  const auto escapedAlone = [](unsigned char b) -> std::string {
    switch (b) {
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\t':
        return "\\t";
      case '\b':
        return "\\b";
      case '\f':
        return "\\f";
      default:
        break;
    }
    if (b >= 0x80) return "\\ufffd"; // a lone byte of a multi-byte sequence
    if (b < 0x20 || b == '<' || b == '>' || b == '&') return fmt::format("\\u{:04x}", b);
    return std::string(1, static_cast<char>(b));
  };
  // Short texts are read as words, the others as blocks of sixteen and a tail.
  for (const std::size_t length : {1, 3, 4, 7, 8, 15, 35}) {
    // Length 35 makes two blocks of sixteen and a tail of three, so `at` visits both blocks, the
    // border between them and the tail.
    for (unsigned b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(b);
        std::string out;
        JsonWriter::appendEscaped(out, text);
        const std::string expected = "\"" + std::string(at, 'a') + escapedAlone(static_cast<unsigned char>(b)) +
                                     std::string(length - at - 1, 'a') + "\"";
        // ASSERT stops at the first miss: the loops make 18,688 comparisons, and a single broken
        // step could fail a great many of them.
        ASSERT_EQ(out, expected) << "byte " << b << " at " << at << " of " << length;
      }
    }
  }

  // Long texts, escapes close together and far apart: the same as escaping each piece alone.
  std::mt19937 random(7);
  // No two pieces may join into a new valid sequence, or escaping them one by one would differ
  // from escaping the whole. Adding "\xc3" and "\xa9" as separate pieces would break this, since
  // side by side they form one character.
  const std::string pieces[] = {"a",
                                "bcdefghijklmnopqrstuvwxyz0123456789",
                                "\"",
                                "\\",
                                "<",
                                "\n",
                                "\x01",
                                "\xc3\xa9",
                                "\xe2\x80\xa8",
                                "\xff",
                                std::string(300, 'p')};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    std::string expected = "\"";
    // The count runs from 0 to 119; with 0 the text is empty and the expected output is just the
    // two quotes.
    for (int n = static_cast<int>(random() % 120); n > 0; --n) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      text += piece;
      std::string alone;
      JsonWriter::appendEscaped(alone, piece);
      // Drops the quotes that appendEscaped puts around each piece; the single outer pair is added
      // separately.
      expected += alone.substr(1, alone.size() - 2);
    }
    // Starting with a filled string checks that appendEscaped adds to `out` and leaves what is
    // already there.
    std::string out = "prefix";
    JsonWriter::appendEscaped(out, text);
    ASSERT_EQ(out, "prefix" + expected + "\"") << round;
  }
}

// A multi-byte sequence is taken whole wherever it stands, also across the blocks in which plain
// runs are looked at, and quotes right behind it are still escaped.
TEST(RecordTest, MultiByteSequencesEscapeAlikeAtEveryPlace) {
  struct Case {
    std::string sequence;
    std::string escaped;
  };
  const Case cases[] = {
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},
      {"\xe2\x80\xa8", "\\u2028"},
      {"\xe2\x82", "\\ufffd\\ufffd"}, // cut short by the quote behind it
  };
  // 40 bytes make two blocks of sixteen and a tail of eight, so a sequence can lie across either
  // border.
  constexpr std::size_t kLength = 40;
  for (const Case& c : cases) {
    for (std::size_t at = 0; at + c.sequence.size() + 1 <= kLength; ++at) {
      // Quotes in front keep the escaping busy right up to the sequence, and plain letters fill
      // the rest, so every text is 40 bytes long. A three-byte sequence at 15 takes bytes 15 to 17
      // and so spans the first border.
      const std::string text = std::string(at, '"') + c.sequence + "\"" +
                               std::string(kLength - at - c.sequence.size() - 1, 'a');
      std::string out;
      JsonWriter::appendEscaped(out, text);
      std::string expected = "\"";
      for (std::size_t k = 0; k < at; ++k) expected += "\\\"";
      expected += c.escaped + "\\\"" + std::string(kLength - at - c.sequence.size() - 1, 'a') + "\"";
      ASSERT_EQ(out, expected) << c.escaped << " at " << at;
    }
  }
}

TEST(RecordTest, StringsEscapeControlsAndInvalidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {std::string("a\"\\\n\x01\xff\xe2\x80\xa8z", 10), R"("a\"\\\n\u0001\ufffd\u2028z")"},
      {"\xe2\x80\xa9 \x7f", "\"\\u2029 \x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x99\x82", "\"caf\xc3\xa9 \xf0\x9f\x99\x82\""}, // valid UTF-8 kept
      // Each byte of an overlong form, a surrogate or a cut sequence stands for itself.
      {"\xc0\xaf|\xed\xa0\x80|\xe2\x82", R"("\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    JsonWriter::appendEscaped(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// A record of texts and numbers writes all its members through one buffer, short plain texts by a
// short cut: every text comes out as it is escaped alone, at the lengths around the sixteen-byte
// blocks and the buffer's size, and a member left out leaves no comma behind.
TEST(RecordTest, FlatRecordsWriteTheirTextsAsTheyAreEscapedAlone) {
  // Every field is a text or a number under a plain key, which sends encodeFields into its branch
  // with one shared Members buffer. A bool, a nested record or a key that needs escaping would
  // move the whole record to the other branch, and this test would no longer reach the first.
  struct Flat {
    std::string first;
    std::int64_t count = 0;
    std::string second;
    double ratio = 0;
    std::string omitted;
    static constexpr auto jsonFields() {
      return std::make_tuple(field("first", &Flat::first), field("count", &Flat::count),
                             field("second", &Flat::second), field("ratio", &Flat::ratio),
                             field("omitted", &Flat::omitted, kOmitEmpty));
    }
  };
  const auto alone = [](const std::string& text) {
    std::string out;
    JsonWriter::appendEscaped(out, text);
    return out;
  };
  // Returns the outcome instead of asserting: an ASSERT macro leaves only the function it stands
  // in, so inside this lambda it would not stop the loops, and it cannot be used in a function
  // that returns a value.
  const auto check = [&](const std::string& text, const std::string& omitted) {
    const std::string expected = R"({"first":)" + alone(text) + R"(,"count":-7,"second":)" + alone(text + text) +
                                 R"(,"ratio":0.5)" + (omitted.empty() ? "" : R"(,"omitted":)" + alone(omitted)) +
                                 "}";
    return encodeJson(Flat{text, -7, text + text, 0.5, omitted}) == expected;
  };
  for (const std::size_t length : {1, 4, 8, 15, 16, 17}) {
    for (unsigned b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(b);
        // Even positions write the last member and odd ones leave it out, so the record ends both
        // ways, and a comma written too early would show before the closing brace.
        ASSERT_TRUE(check(text, at % 2 == 0 ? text : "")) << "byte " << b << " at " << at << " of " << length;
      }
    }
  }
  const std::string pieces[] = {"", "\"", "<", "\n", "\xc3\xa9", "\xe2\x80\xa8", "\xff"};
  // `second` holds the text twice, so lengths around 1024 bring it to the 2048 bytes of the
  // writer's buffer, and lengths around 2048 do the same for `first`. Length 0 with the empty
  // piece tests empty texts.
  for (const std::size_t length : {0, 31, 32, 33, 1023, 1024, 1025, 2047, 2048, 2049, 5000}) {
    for (const std::string& piece : pieces) {
      // The piece stands in the middle, so plain runs lie on both sides of it: length 33 gives 16
      // letters, the piece and 17 letters.
      const std::string text = std::string(length / 2, 'p') + piece + std::string(length - length / 2, 'q');
      ASSERT_TRUE(check(text, text)) << length << " " << piece;
      ASSERT_TRUE(check(text, "")) << length << " " << piece;
    }
  }
}

// Commas are the writer's task, not the caller's: one is due before an element that follows a
// sibling, also when that sibling was a closed container, and none after an opening bracket or a
// key.
TEST(RecordTest, WriterSeparatesNestedContainersAndEscapesOddKeys) {
  std::string out;
  JsonWriter writer(out);
  writer.beginArray();
  writer.beginArray();
  writer.integer(1);
  writer.endArray();
  // An empty array between two siblings: nothing may appear inside it, yet the object that follows
  // still needs its comma.
  writer.beginArray();
  writer.endArray();
  writer.beginObject();
  writer.key("a");
  writer.beginArray();
  writer.beginObject();
  writer.endObject();
  writer.null();
  writer.endArray();
  writer.key("b");
  writer.boolean(true);
  writer.endObject();
  writer.integer(2);
  writer.endArray();
  EXPECT_EQ(out, R"([[1],[],{"a":[{},null],"b":true},2])");

  // The odd key keeps encodeFields from using one buffer for the whole record. `plain` then goes
  // through a Members of its own and `odd` through writer.key() and encodeValue(), and the comma
  // between them has to survive that change of route.
  struct OddKeys {
    std::string plain;
    std::string odd;
    static constexpr auto jsonFields() {
      return std::make_tuple(field("plain", &OddKeys::plain), field("a<b&\"c", &OddKeys::odd));
    }
  };
  // isPlainKey has to work in constant expressions, because encodeFields chooses between the two
  // ways of writing a key with `if constexpr`.
  static_assert(isPlainKey("plain") && !isPlainKey("a<b") && !isPlainKey("\xc3\xa9"));
  EXPECT_EQ(encodeJson(OddKeys{"1", "2"}), R"({"plain":"1","a\u003cb\u0026\"c":"2"})");
}

// A parsed value copied through writes what the free-form value would, except that members keep
// their input order.
TEST(RecordTest, ParsedValuesAreWrittenLikeFreeFormValuesInInputOrder) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {R"({"b":1,"a":[true,null,"x<y"],"c":{}})", R"({"b":1,"a":[true,null,"x\u003cy"],"c":{}})"},
      {R"([1.0,-0,1e21,12345678901234567890,9007199254740993])",
       "[1,0,1e+21,12345678901234567000,9007199254740992]"},
      {R"("\u00e9\ud83d\ude00")", "\"\u00e9\U0001F600\""},
      {"[]", "[]"},
  };
  JsonParser parser;
  for (const Case& c : cases) {
    auto parsed = parser.parse(c.input);
    ASSERT_TRUE(parsed.ok()) << c.input;
    std::string out;
    appendElement(out, *parsed);
    EXPECT_EQ(out, c.written) << c.input;
    // Objects are left out because the free-form value sorts its keys: the first case would start
    // with a there, but starts with b here.
    if (parsed->type() != simdjson::dom::element_type::OBJECT) {
      EXPECT_EQ(out, encodeAny(toAny(*parsed))) << c.input;
    }
  }
}

} // namespace
} // namespace vantrel::json
