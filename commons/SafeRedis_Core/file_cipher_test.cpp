/*
 * Tests the file cipher against a published vector, then through the bus state for round trips,
 * failures and the plain bus. Each test starts with a 56-byte key and the cipher on, and some
 * replace that state midway with useKey.
 */
#include "SafeRedis_Core/file_cipher.h"

#include <gtest/gtest.h>

#include <string>

#include "SafeRedis_Core/bus_state.h"

namespace vantrel::safe_redis {
namespace {

// Takes two digits per byte; a lone last digit would be dropped.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

class FileCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { useKey(std::string(56, 'K'), false); }
  // The state is process-wide, so it is reset to keep this key out of later tests.
  void TearDown() override { setBusStateForTest({}); }
  static void useKey(std::string key, bool cryptoOff) {
    BusState state;
    state.Secret_key = std::move(key);
    state.cryptoOff = cryptoOff;
    setBusStateForTest(state);
  }
};

// NIST SP 800-38A, CFB128-AES192, first block and a partial second block; the key's bytes after
// the 24th are not used.
TEST_F(FileCipherTest, NistVectorAndOnlyTheFirst24KeyBytes) {
  const std::string key = fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b") + "ignored!";
  const std::string iv = fromHex("000102030405060708090a0b0c0d0e0f");
  // 20 bytes of ciphertext: one full block and 4 bytes more, which must open to 20 bytes without
  // padding.
  auto plain = decryptFileData(key, iv + fromHex("cdc80d6fddf18cab34c25909c99a417467ce7f7f"));
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a57"));
}

TEST_F(FileCipherTest, RandomIvInFrontAndRoundTrip) {
  const std::string data = "0123456789";
  auto first = Encrypt_gcm(data);
  auto second = Encrypt_gcm(data);
  ASSERT_TRUE(first && second);
  // 16 bytes of IV and 10 of ciphertext.
  EXPECT_EQ(first->size(), 26u);
  // Equal data under an equal key differs because each call draws its own IV.
  EXPECT_NE(*first, *second);
  EXPECT_NE(first->substr(16), data);
  for (const auto& sealed : {*first, *second}) {
    auto opened = Decrypt_gcm(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, data);
  }
  // Exactly an IV: empty content. A wrong key: wrong bytes, no error.
  EXPECT_EQ(Decrypt_gcm(first->substr(0, 16)).valueOr(std::string("x")), "");
  // 24 bytes pass the length check, so the call reaches the cipher with a key that does not fit.
  auto wrong = decryptFileData(std::string(24, 'W'), *first);
  ASSERT_TRUE(wrong);
  EXPECT_NE(*wrong, data);
}

TEST_F(FileCipherTest, FailuresAreClearErrors) {
  // 15 bytes, one less than an IV.
  auto tooShort = Decrypt_gcm("only fifteen by");
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error().message(), "Text is too short");

  useKey("twenty-three bytes key!", false);
  auto shortKey = Encrypt_gcm("data");
  ASSERT_FALSE(shortKey);
  EXPECT_EQ(shortKey.error().message(), "file cipher: the key has 23 bytes, AES-192 needs 24");
  // 40 bytes are long enough to hold an IV, so this failure comes from the 23-byte key.
  EXPECT_FALSE(Decrypt_gcm(std::string(40, 'x')));

  useKey("", false);
  EXPECT_FALSE(Encrypt_gcm("data"));
}

TEST_F(FileCipherTest, PlainBusPassesDataThrough) {
  useKey("", true);
  EXPECT_EQ(Encrypt_gcm("model bytes").valueOr(std::string()), "model bytes");
  // 5 bytes would be too short with the cipher on; here no length check applies.
  EXPECT_EQ(Decrypt_gcm("short").valueOr(std::string()), "short");
}

} // namespace
} // namespace vantrel::safe_redis
