#pragma once
// The file cipher that protects model files: AES-192 in CFB mode with a 128-bit feedback segment,
// a fresh random 16-byte IV written in front of the ciphertext. There is no integrity check: a
// wrong key gives wrong bytes, not an error.
//
// Threads: every function here may be called from any number of threads at once.

#include <string>
#include <string_view>

#include "util/error.h"

namespace vantrel::safe_redis {

inline constexpr std::size_t kFileCipherIvBytes = 16;
inline constexpr std::size_t kFileCipherKeyBytes = 24; // AES-192 takes the key's first 24 bytes

// IV followed by the ciphertext (data length + 16 bytes). Fails when `key` is shorter than 24
// bytes or the random source fails.
Result<std::string> encryptFileData(std::string_view key, std::string_view data);
// Inverse of encryptFileData. Fails with "Text is too short" below 16 bytes and when `key` is
// shorter than 24 bytes.
Result<std::string> decryptFileData(std::string_view key, std::string_view data);

// The same under the bus key; both pass the data through unchanged when "crypto" is "OPENBUS_482".
Result<std::string> Encrypt_gcm(std::string_view data);
Result<std::string> Decrypt_gcm(std::string_view data);

} // namespace vantrel::safe_redis
