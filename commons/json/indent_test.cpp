/*
 * Compares whole outputs of indentJson for a lone number, empty containers, nesting and structural
 * characters inside strings, with indents of one blank, two blanks and a tab.
 */
#include "json/indent.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::json {
namespace {

TEST(IndentJsonTest, OneMemberOrElementPerLine) {
  struct Case {
    std::string compact;
    std::string indent;
    std::string indented;
  };
  const Case cases[] = {
      {"1", "  ", "1"},
      {"{}", "  ", "{}"},
      {"[]", " ", "[]"},
      {R"({"a":1,"b":[true,null]})", "  ", "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}"},
      {R"({"a":{},"b":[],"c":[{}]})", " ", "{\n \"a\": {},\n \"b\": [],\n \"c\": [\n  {}\n ]\n}"},
      // Brackets, commas, colons and escaped quotes inside texts are text.
      {R"(["{[,:]}","a\"b,\\",{"k:,\"":"\u003c"}])", "\t",
       "[\n\t\"{[,:]}\",\n\t\"a\\\"b,\\\\\",\n\t{\n\t\t\"k:,\\\"\": \"\\u003c\"\n\t}\n]"},
  };
  // The compact input is printed on failure, since all the cases share this one check.
  for (const auto& c : cases) EXPECT_EQ(indentJson(c.compact, c.indent), c.indented) << c.compact;
}

} // namespace
} // namespace vantrel::json
