/*
 * Pins what decodeErrorDetail accepts and refuses. Partial messages with odd key case and unknown
 * keys pass, a single wrong type at various depths fails the whole message, and extreme nesting
 * must come back as an error instead of exhausting the stack.
 */
#include "structs/error_detail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrel::apmalert {
namespace {

using ::testing::SizeIs;

TEST(ErrorDetailTest, DecodesTheUsedMembersWithoutRegardToCase) {
  // Many members are absent here, which must not count as an error.
  auto error = decodeErrorDetail(R"({"Parent_ID": "tx-1", "unknown": {"x": 1},
    "exception": {"type": "E", "message": "m", "code": 7, "attributes": {"k": "v"},
      "stacktrace": [{"classname": "C", "function": "f", "filename": "c.js", "lineno": 3}],
      "cause": [{"type": "T", "message": "n", "cause": [{"type": "U"}]}]},
    "context": {"response": {"status_code": 500}, "request": {"body": [1, "two"], "url": {"port": 8080}},
                "custom": {"any": [true]}}})");
  ASSERT_TRUE(error) << error.error().message();
  EXPECT_EQ(error->parent_id, "tx-1");
  EXPECT_EQ(error->context.response.status_code, 500);
  EXPECT_EQ(error->exception.stacktrace.at(0).lineno, 3);
  // Ends the test before cause[0] below, which has no bounds check.
  ASSERT_THAT(error->exception.cause, SizeIs(1));
  EXPECT_EQ(error->exception.cause[0].cause.at(0).type, "U");
}

TEST(ErrorDetailTest, AMemberOfTheWrongTypeRejectsTheMessage) {
  // One wrong member per payload, from the top level down to a cause within a cause. The last
  // three are not a JSON object at all.
  const char* cases[] = {
      R"({"id": 1})",
      R"({"timestamp": "now"})",
      R"({"timestamp": 1.5})",
      R"({"parent_id": ["tx"]})",
      R"({"transaction": {"sampled": "yes"}})",
      R"({"log": {"stacktrace": {}}})",
      R"({"exception": {"code": "E42"}})",
      R"({"exception": {"handled": 1}})",
      R"({"exception": {"attributes": {"k": 1}}})",
      R"({"exception": {"cause": [{"parent": "p"}]}})",
      R"({"exception": {"cause": [{"cause": [{"message": false}]}]}})",
      R"({"exception": {"stacktrace": [{"lineno": "42"}]}})",
      R"({"exception": {"stacktrace": [{"pre_context": [1]}]}})",
      R"({"context": {"response": {"status_code": "500"}}})",
      R"({"context": {"response": {"headers": {"a": 1}}}})",
      R"({"context": {"user": {"id": "u1"}}})",
      R"({"context": {"request": {"url": {"port": "80"}}}})",
      R"({"context": {"request": {"cookies": {"c": {}}}}})",
      R"({"context": {"tags": {"t": 1}}})",
      R"({"context": {"service": {"node": {"configured_name": 3}}}})",
      R"([])",
      R"("text")",
      R"(not json)",
  };
  // The payload is printed on failure, as the loop alone would not show which case broke.
  for (const char* payload : cases) EXPECT_FALSE(decodeErrorDetail(payload)) << payload;
}

TEST(ErrorDetailTest, ACauseChainDeeperThanTheParserTakesIsRejected) {
  std::string payload = R"({"exception": {"cause": )";
  // Each round opens an array and an object, adding 20,000 levels in all, and the second loop
  // closes them. The text stays valid JSON, so only its depth can cause the refusal.
  for (int i = 0; i < 10'000; ++i) payload += R"([{"type": "T", "cause": )";
  payload += "[]";
  for (int i = 0; i < 10'000; ++i) payload += "}]";
  payload += "}}";
  EXPECT_FALSE(decodeErrorDetail(payload));
}

} // namespace
} // namespace vantrel::apmalert
