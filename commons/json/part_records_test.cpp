// Records that read only some members of a full record: the free-form parts they keep, the check
// that a partial record reads its members as the full one does, and the writer of parsed values
// in the free-form order.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/any.h"
#include "json/any_parts.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/mirror.h"

namespace vantrel::json {
namespace {

// Values larger than the writer's gathering buffer (2 KiB), which reach the output in pieces: a
// long text full of escapes and multi-byte sequences, an object of many members, deep nesting.
std::vector<std::string> largeValues() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += R"(ab\"c<\u2028é\ud83d\ude00 \u0001\\ plain run of text )";
  std::string members;
  for (int i = 300; i > 0; --i) {
    members += (members.empty() ? "" : ",") + std::string(R"("header-)") + std::to_string(i % 150) +
               R"(":[")" + std::to_string(i) + R"(", "\"v\""])";
  }
  std::string nested = "1";
  for (int i = 0; i < 40; ++i) {
    nested = R"({"z":)" + nested + R"(,"a":[")" + std::to_string(i) + R"(",{"y":null,"x":-0.5}]})";
  }
  return {"\"" + text + "\"", "[\"" + text + "\",{\"k\":\"" + text + "\"}]", "{" + members + "}", nested};
}

// A parsed value written in the free-form order is exactly what the free-form value writes, alone
// and as a member after another; one written in input order is what the writer writes for it.
TEST(PartRecordsTest, ParsedValuesAreWrittenAsTheirFreeFormValue) {
  std::vector<std::string> cases = {
      R"({"b":1,"a":[true,null,"x<y"],"c":{}})",
      R"({"k":1,"K":2,"k":3})",                           // a repeated name takes its last value
      R"({"z":{"y":1,"x":[{"b":2,"a":1}]},"a":{"y":0}})", // nested objects sorted too
      R"({"\u00e9":1,"e":2,"E":3,"":4,"a\"b":5})",        // byte order of the names, escaped ones too
      R"([1.0,-0,1e21,12345678901234567890,9007199254740993,-5,0.1])",
      R"({"h":["gzip, deflate","<br>&"],"n":null,"t":true,"f":false})",
      R"("\u2028 \ud83d\ude00 \u0001")",
      R"({"m":{"a":1,"a":{"b":2},"a":[3]}})",
      R"({"a1":1,"a10":2,"a2":3,"b":4,"a":5,"c":6,"d":7,"e":8,"f":9,"g":10,"h":11,"i":12,"j":13,"k":14,
          "l":15,"m":16,"n":17,"o":18,"a":19})", // more members than the writer sorts on the stack
      // Texts around the lengths the writer looks at together (16 and 32 bytes), plain and not.
      R"(["0123456789abcde","0123456789abcdef","0123456789abcdefg","0123456789abcdef0123456789abcde",
          "0123456789abcdef0123456789abcdef","0123456789abcdef0123456789abcdef0","0123456789abcdef012345678<",
          "\"123456789abcdef","0123456789abcdef\"","0123456789abcdef0123456789abcdeé","abc","a\"","",
          "é","0123456789abcde\\"])",
      "[]",
      "{}",
      "null",
  };
  for (std::string& value : largeValues()) cases.push_back(std::move(value));
  JsonParser parser;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    auto parsed = parser.parse(input);
    ASSERT_TRUE(parsed.ok());
    const nlohmann::json any = toAny(*parsed);
    std::string out;
    JsonWriter writer(out);
    writeElementAsAny(writer, *parsed);
    EXPECT_EQ(out, encodeAny(any));

    out.clear();
    JsonWriter member(out);
    member.beginObject();
    member.key("a");
    member.integer(1);
    member.key("b");
    writeElementAsAny(member, *parsed);
    member.endObject();
    EXPECT_EQ(out, encodeAny(nlohmann::json{{"a", 1}, {"b", any}}));

    out.clear();
    JsonWriter list(out);
    list.beginArray();
    writeElement(list, *parsed);
    writeElement(list, *parsed);
    list.endArray();
    std::string item;
    appendElement(item, *parsed);
    EXPECT_EQ(out, "[" + item + "," + item + "]");
    if (parsed->type() != simdjson::dom::element_type::OBJECT) {
      EXPECT_EQ(item, encodeAny(any));
    }
  }
}

struct Holder {
  AnyText text;
  AnyNumber number;
  AnyObjectJson object;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("text", &Holder::text), field("number", &Holder::number),
                           field("object", &Holder::object));
  }
};

// Each part takes what the full record's member takes, a later value replacing an earlier, and
// keeps only its one thing; an object given twice adds its members, replacing those of the same
// name.
TEST(PartRecordsTest, AnyPartsKeepOneThingOfTheirValue) {
  struct Case {
    const char* input;
    bool isText;
    const char* text;
    bool isNumber;
    double number;
    const char* object;
  };
  const Case cases[] = {
      {R"({"text":"a","number":2.5,"object":{"b":1,"a":"<"}})", true, "a", true, 2.5,
       R"({"a":"\u003c","b":1})"},
      {R"({"text":5,"number":"5","object":5})", false, "", false, 0, "{}"},
      {R"({"text":"a","text":null,"number":1,"number":[1],"object":{"a":1},"object":null})", false, "", false,
       0, "{}"},
      {R"({"TEXT":"upper","Number":18446744073709551615})", true, "upper", true, 18446744073709551615.0,
       "{}"},
      {R"({"object":{"b":[1],"a":{"y":1,"x":2}},"OBJECT":{"c":null,"b":"\u2028é","a":1e21}})", false, "",
       false, 0, R"({"a":1e+21,"b":"\u2028é","c":null})"},
      {R"({"object":{"a":1},"object":"wrong type","object":{"b":2}})", false, "", false, 0,
       R"({"a":1,"b":2})"},
      {R"({"object":{"k":1,"k":2},"object":{}})", false, "", false, 0, R"({"k":2})"},
      {R"({})", false, "", false, 0, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Holder fresh;
    (void)decodeJson(fresh, c.input); // values of the wrong type are reported, and left
    Holder reused;
    ASSERT_TRUE(decodeJson(reused, R"({"text":"earlier","number":7,"object":{"earlier":1}})").ok());
    JsonParser parser;
    auto parsed = parser.parse(c.input);
    ASSERT_TRUE(parsed.ok());
    (void)decodeElementReusing(reused, *parsed);
    for (const Holder* h : {&fresh, &reused}) {
      EXPECT_EQ(h->text.isText, c.isText);
      EXPECT_EQ(h->text.text, c.text);
      EXPECT_EQ(h->number.isNumber, c.isNumber);
      EXPECT_EQ(h->number.number, c.number);
      EXPECT_EQ(h->object.json, c.object);
    }
  }
}

// ---- readsAsPartOf ----

struct FullInner {
  std::string name;
  std::int64_t port = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("name", &FullInner::name), field("port", &FullInner::port));
  }
};
struct FullRecord {
  std::string id;
  FullInner inner;
  std::vector<FullInner> list;
  std::optional<AnyMap> headers;
  std::map<std::string, FullInner> byName;
  nlohmann::json any;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("id", &FullRecord::id), field("inner", &FullRecord::inner),
                           field("list", &FullRecord::list), field("headers", &FullRecord::headers),
                           field("byName", &FullRecord::byName), field("any", &FullRecord::any));
  }
};

struct PartInner {
  std::int64_t port = 0;
  static constexpr auto jsonFields() { return std::make_tuple(field("port", &PartInner::port)); }
};
struct GoodPart {
  PartInner inner;
  std::vector<PartInner> list;
  std::optional<AnyObjectJson> headers;
  std::map<std::string, PartInner> byName;
  AnyNumber any;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("inner", &GoodPart::inner), field("list", &GoodPart::list),
                           field("headers", &GoodPart::headers), field("byName", &GoodPart::byName),
                           field("any", &GoodPart::any));
  }
};

struct UnknownKey {
  std::string other;
  static constexpr auto jsonFields() { return std::make_tuple(field("other", &UnknownKey::other)); }
};
struct KeyInOtherCase {
  std::string id;
  static constexpr auto jsonFields() { return std::make_tuple(field("ID", &KeyInOtherCase::id)); }
};
struct OtherType {
  double port = 0;
  static constexpr auto jsonFields() { return std::make_tuple(field("port", &OtherType::port)); }
};
struct NestedOtherType {
  OtherType inner;
  static constexpr auto jsonFields() { return std::make_tuple(field("inner", &NestedOtherType::inner)); }
};
struct ListNotOptional {
  AnyObjectJson headers;
  static constexpr auto jsonFields() { return std::make_tuple(field("headers", &ListNotOptional::headers)); }
};
struct PartOfAnyOnPlainText {
  AnyText id;
  static constexpr auto jsonFields() { return std::make_tuple(field("id", &PartOfAnyOnPlainText::id)); }
};

// A full record with two keys that differ in letter case only: a JSON key may then match another
// field in the full record than in a part without it.
struct FullWithCaseTwins {
  std::string name;
  std::string Name;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("name", &FullWithCaseTwins::name), field("Name", &FullWithCaseTwins::Name));
  }
};
struct PartOfCaseTwins {
  std::string name;
  static constexpr auto jsonFields() { return std::make_tuple(field("name", &PartOfCaseTwins::name)); }
};

TEST(PartRecordsTest, PartsAreCheckedAgainstTheirFullRecord) {
  EXPECT_TRUE((readsAsPartOf<GoodPart, FullRecord>()));
  EXPECT_TRUE((readsAsPartOf<FullRecord, FullRecord>()));
  EXPECT_FALSE((readsAsPartOf<UnknownKey, FullRecord>()));
  EXPECT_FALSE((readsAsPartOf<KeyInOtherCase, FullRecord>()));
  EXPECT_FALSE((readsAsPartOf<OtherType, FullInner>()));
  EXPECT_FALSE((readsAsPartOf<NestedOtherType, FullRecord>()));
  EXPECT_FALSE((readsAsPartOf<ListNotOptional, FullRecord>()));
  EXPECT_FALSE((readsAsPartOf<PartOfAnyOnPlainText, FullRecord>()));
  EXPECT_FALSE((readsAsPartOf<PartOfCaseTwins, FullWithCaseTwins>()));
}

// What the check promises: a part reads its members as the full record does, whatever the input.
TEST(PartRecordsTest, APartReadsItsMembersAsTheFullRecord) {
  std::vector<std::string> inputs = {
      R"({"inner":{"port":1,"PORT":2,"name":"x"},"Inner":{"port":"bad"},"list":[{"port":3},7,{"Port":4}],
          "headers":{"b":[1],"a":{"y":1,"x":2}},"HEADERS":{"c":null},"byName":{"k":{"port":5},"k":{"name":"n"}},
          "any":12})",
      R"({"headers":null,"list":null,"inner":null,"any":"x","byName":{"k":1}})",
      R"({"headers":{},"list":[],"byName":{}})",
      R"({"headers":{"a":1},"headers":5,"list":[{"port":1}],"list":[{"port":2},{"port":3}]})",
      R"({"headers":{"b":2,"a":[1,{"z":0,"y":"<"}]},"Headers":{"c":-0.5,"b":null},"headers":{}})",
  };
  // Headers larger than the writer's gathering buffer, given twice.
  const std::vector<std::string> large = largeValues();
  inputs.push_back(R"({"headers":)" + large[2] + R"(,"HEADERS":{"k":)" + large[1] + "}}");
  inputs.push_back(R"({"headers":{"k":)" + large[1] + R"(},"headers":)" + large[3] + "}");
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    FullRecord full;
    (void)decodeJson(full, input);
    GoodPart part;
    (void)decodeJson(part, input);
    EXPECT_EQ(part.inner.port, full.inner.port);
    ASSERT_EQ(part.list.size(), full.list.size());
    for (std::size_t i = 0; i < part.list.size(); ++i) EXPECT_EQ(part.list[i].port, full.list[i].port);
    ASSERT_EQ(part.headers.has_value(), full.headers.has_value());
    if (full.headers) {
      EXPECT_EQ(part.headers->json, full.headers->empty() ? "{}" : encodeJson(*full.headers));
    }
    ASSERT_EQ(part.byName.size(), full.byName.size());
    for (const auto& [key, value] : full.byName) EXPECT_EQ(part.byName.at(key).port, value.port);
    EXPECT_EQ(part.any.isNumber, full.any.is_number());
  }
}

} // namespace
} // namespace vantrel::json
