#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::text {
namespace {

TEST(Utf8Test, DecodesValidSequencesAndRejectsTheRest) {
  struct Case {
    std::string bytes;
    std::size_t length; // 0: invalid
    char32_t rune;
  };
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\x7f", 1, 0x7F},
      {"\xc2\x80", 2, 0x80},
      {"\xdf\xbf", 2, 0x7FF},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xed\x9f\xbf", 3, 0xD7FF},
      {"\xee\x80\x80", 3, 0xE000},
      {"\xef\xbf\xbf", 3, 0xFFFF},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"\x80", 0, 0},             // a lone continuation byte
      {"\xc0\x80", 0, 0},         // overlong NUL
      {"\xc1\xbf", 0, 0},         // overlong
      {"\xe0\x9f\xbf", 0, 0},     // overlong
      {"\xf0\x8f\xbf\xbf", 0, 0}, // overlong
      {"\xed\xa0\x80", 0, 0},     // surrogate U+D800
      {"\xed\xbf\xbf", 0, 0},     // surrogate U+DFFF
      {"\xf4\x90\x80\x80", 0, 0}, // U+110000
      {"\xf5\x80\x80\x80", 0, 0}, // beyond any code point
      {"\xf8\x88\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
      {"\xe2\x82", 0, 0},     // cut short
      {"\xe2\x82\x41", 0, 0}, // not continued
  };
  for (const auto& c : cases) {
    char32_t rune = 0;
    EXPECT_EQ(decodeUtf8(c.bytes, 0, rune), c.length) << testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(rune, c.rune) << testing::PrintToString(c.bytes);
    }
  }
  // Decoding starts at the given offset and stops at the end of the text.
  char32_t rune = 0;
  EXPECT_EQ(decodeUtf8("x\xc3\xa9", 1, rune), 2u);
  EXPECT_EQ(rune, 0xE9u);
  EXPECT_EQ(decodeUtf8(std::string_view("\xc3\xa9", 1), 0, rune), 0u);
}

} // namespace
} // namespace vantrel::text
