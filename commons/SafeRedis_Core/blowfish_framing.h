#pragma once
// Blowfish framing of the secure bus: names, values and payloads are cut into 8-byte blocks (the
// last one zero-filled) and each block is enciphered on its own with the raw 64-bit block cipher
// (no chaining, no IV), so the same plaintext always gives the same bytes on the wire and a
// channel name enciphers to the same wire name in every process that shares the key.
//
// Threads: every function here may be called from any number of threads at once.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::safe_redis {

// A cipher routine as the bus operations take it: key text and data in, bytes out.
using Cipher = std::string (*)(std::string_view key, std::string_view data);

// Blowfish keys are 1 to 56 bytes.
inline constexpr std::size_t kMaxBlowfishKeyBytes = 56;

using Block = std::array<unsigned char, 8>;

// Consecutive 8-byte blocks of `data`; the last one zero-filled. Empty data gives no blocks.
std::vector<Block> chunk_slice(std::string_view data);

// Enciphers every block of `data` (zero-filled to a multiple of 8) under `key`. Output length is
// 8 * ceil(n / 8). A key of 0 or more than 56 bytes cannot set up the cipher: the result is empty
// (never the plaintext).
std::string Custom_encrypt(std::string_view key, std::string_view data);

// Deciphers every block (input zero-filled to a multiple of 8 first); the last block is cut at
// its first zero byte, zero bytes in earlier blocks stay. An unusable key gives an empty result.
std::string Custom_decrypt(std::string_view key, std::string_view data);

} // namespace vantrel::safe_redis
