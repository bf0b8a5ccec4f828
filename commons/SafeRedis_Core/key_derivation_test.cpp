#include "SafeRedis_Core/key_derivation.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::safe_redis {
namespace {

TEST(KeyDerivationTest, Quarters) {
  struct Case {
    std::string text, a, b, c, d;
  };
  const Case cases[] = {
      {"", "", "", "", ""},
      {"xyz", "", "x", "y", "z"},
      {"abcdefg", "a", "bc", "de", "fg"},
      {"abcdefghij", "ab", "cde", "fg", "hij"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Quarters q = splitQuarters(c.text);
    EXPECT_EQ(q.a, c.a);
    EXPECT_EQ(q.b, c.b);
    EXPECT_EQ(q.c, c.c);
    EXPECT_EQ(q.d, c.d);
  }
}

TEST(KeyDerivationTest, ReversalKeepsCharactersWhole) {
  EXPECT_EQ(reverseCharacters(""), "");
  EXPECT_EQ(reverseCharacters("abc"), "cba");
  EXPECT_EQ(reverseCharacters("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
            "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9"
            "a");
  // A stray byte (here half of a cut character) counts as one replacement character.
  EXPECT_EQ(reverseCharacters("a\xC3"),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(reverseCharacters("a\xFF"
                              "b"),
            "b\xEF\xBF\xBD"
            "a");
}

TEST(KeyDerivationTest, HalfInterleave) {
  EXPECT_EQ(Custom_merge(""), "");
  EXPECT_EQ(Custom_merge("a"), "a");
  EXPECT_EQ(Custom_merge("ab"), "ba");
  EXPECT_EQ(Custom_merge("abcde"), "cadbe");
  EXPECT_EQ(Custom_merge("abcdef"), "daebfc");
}

TEST(KeyDerivationTest, DeviceBoundKeyWorkedByHand) {
  // API key ab|cde|fg|hij, MAC 0|12|34|56:
  // a rev(D) rev(d) A rev(b) rev(C) c B a = 0 jih 65 ab 21 gf 34 cde 0, then interleaved.
  EXPECT_EQ(generate_key("abcdefghij", "0123456"), Custom_merge("0jih65ab21gf34cde0"));
  EXPECT_EQ(generate_key("abcdefghij", "0123456"), "10gjfi3h46c5daeb02");
  EXPECT_EQ(generate_key("", ""), "");
  // A real-sized pair: 32 + 28 + 7 = 67 bytes joined, the last 56 kept.
  EXPECT_EQ(generate_key(std::string(32, 'k'), "aa:bb:cc:dd:ee:ff_VantrelApm").size(), 56u);
}

TEST(KeyDerivationTest, ApiKeyOnlyKeyWorkedByHand) {
  // ab|cde|fg|hij: rev(B) C rev(A) D A rev(D) B = edc fg ba hij ab jih cde (2n - |C| = 18 bytes).
  EXPECT_EQ(generate_key_1("abcdefghij"), "jeadbcjfighbcadhei");
  // 32 characters join to exactly 56 bytes: used whole.
  EXPECT_EQ(generate_key_1("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"), Custom_merge("PONMLKJI"
                                                                             "QRSTUVWX"
                                                                             "HGFEDCBA"
                                                                             "YZ012345"
                                                                             "ABCDEFGH"
                                                                             "543210ZY"
                                                                             "IJKLMNOP"));
  // 33 characters join to 58 bytes: the first two ("PO") are cut.
  EXPECT_EQ(generate_key_1("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"), Custom_merge("NMLKJI"
                                                                              "QRSTUVWX"
                                                                              "HGFEDCBA"
                                                                              "YZ0123456"
                                                                              "ABCDEFGH"
                                                                              "6543210ZY"
                                                                              "IJKLMNOP"));
  EXPECT_EQ(generate_key_1(""), "");
}

} // namespace
} // namespace vantrel::safe_redis
