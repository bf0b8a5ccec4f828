#include "SafeRedis_Core/blowfish_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::safe_redis {
namespace {

std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// Published Blowfish vectors; one 8-byte block through Custom_encrypt is exactly one raw block.
TEST(BlowfishFramingTest, KnownAnswerVectors) {
  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Vector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // variable key lengths
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.key);
    const std::string key = fromHex(v.key);
    EXPECT_EQ(toHex(Custom_encrypt(key, fromHex(v.plain))), v.cipher);
  }
  // Deciphering a block without zero bytes gives it back whole.
  EXPECT_EQ(toHex(Custom_decrypt(fromHex("FEDCBA9876543210"), fromHex("0ACEAB0FC6A0A28D"))),
            "0123456789ABCDEF");
}

TEST(BlowfishFramingTest, WireLengthsAndRoundTrip) {
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef01234567"; // 56 bytes
  struct Case {
    std::string plain;
    std::size_t wire;
    std::string back; // what Custom_decrypt returns
  };
  const Case cases[] = {
      {"", 0, ""},
      {"hello", 8, "hello"},
      {"RawAMDat", 8, "RawAMDat"},
      {"RawAMData", 16, "RawAMData"},
      {std::string("ab\0cdefgh", 9), 16, std::string("ab\0cdefgh", 9)}, // zero inside an earlier block stays
      {std::string("abcdefgh\0\0", 10), 16, "abcdefgh"},                // trailing zeros in the last block go
      {std::string("abcdefg\0", 8), 8, "abcdefg"},                      // a whole last block is cut too
      {std::string("abcdefghij\0kl", 13), 16, "abcdefghij"}, // cut at the first zero of the last block
      {std::string(2048, 'x'), 2048, std::string(2048, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain.size());
    const std::string wire = Custom_encrypt(key, c.plain);
    EXPECT_EQ(wire.size(), c.wire);
    EXPECT_EQ(Custom_decrypt(key, wire), c.back);
  }
  // Same plaintext, same bytes: each block is enciphered on its own.
  const std::string twice = Custom_encrypt(key, "sameblk!sameblk!");
  EXPECT_EQ(twice.substr(0, 8), twice.substr(8, 8));
  EXPECT_NE(twice.substr(0, 8), "sameblk!");
}

TEST(BlowfishFramingTest, DecryptZeroFillsARaggedInput) {
  const std::string key = "k";
  const std::string block = Custom_encrypt(key, "12345678");
  // 5 bytes are deciphered as the block "xxxxx\0\0\0": the result is some 8 bytes cut at a zero.
  const std::string ragged = block.substr(0, 5);
  EXPECT_EQ(Custom_decrypt(key, ragged), Custom_decrypt(key, ragged + std::string(3, '\0')));
}

TEST(BlowfishFramingTest, ChunkSliceZeroFillsTheLastBlockOnly) {
  EXPECT_TRUE(chunk_slice("").empty());
  const auto blocks = chunk_slice("abcdefghij");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (Block{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_EQ(blocks[1], (Block{'i', 'j', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(chunk_slice("abcdefgh").size(), 1u);
}

TEST(BlowfishFramingTest, UnusableKeysGiveNothingNeverThePlaintext) {
  for (const std::string& key : {std::string(), std::string(57, 'k')}) {
    EXPECT_EQ(Custom_encrypt(key, "secret payload"), "");
    EXPECT_EQ(Custom_decrypt(key, "secret payload"), "");
  }
}

TEST(BlowfishFramingTest, KeyChangesBetweenCallsOnOneThread) {
  // The schedule is cached per thread; a new key must not reuse the old schedule.
  const std::string a = Custom_encrypt("key-one", "payload!");
  const std::string b = Custom_encrypt("key-two", "payload!");
  EXPECT_NE(a, b);
  EXPECT_EQ(Custom_encrypt("key-one", "payload!"), a);
  EXPECT_EQ(Custom_decrypt("key-two", b), "payload!");
}

} // namespace
} // namespace vantrel::safe_redis
