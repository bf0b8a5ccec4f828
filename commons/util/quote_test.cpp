/*
 * Compares quoted texts with exact expected strings, from plain words through control characters
 * to malformed UTF-8.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::text {
namespace {

TEST(QuoteTest, EscapesLikeTheLogFormat) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The row with \x00 passes an explicit length, because a string built from the bare literal
  // would end at the zero byte. Raw strings on the right show the escapes as they appear in a log.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c\nd\te", R"("a\"b\\c\nd\te")"},
      {"\a\b\f\r\v", R"("\a\b\f\r\v")"},
      {std::string("\x00\x01\x7f", 3), R"("\x00\x01\x7f")"},
      {"h\xc3\xa9llo \xe2\x82\xac", "\"h\xc3\xa9llo \xe2\x82\xac\""}, // printable UTF-8 kept
      {"\xc2\x85 \xc2\xad \xe2\x80\xa8 \xef\xbb\xbf", R"("\u0085 \u00ad \u2028 \ufeff")"},
      {"\xff", R"("\xff")"},                 // not UTF-8 at all
      {"\xc0\xaf", R"("\xc0\xaf")"},         // overlong '/'
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"}, // a surrogate
      {"\xe2\x82", R"("\xe2\x82")"},         // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.out;
}

} // namespace
} // namespace vantrel::text
