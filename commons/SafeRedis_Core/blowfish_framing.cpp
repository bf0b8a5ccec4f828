#include "SafeRedis_Core/blowfish_framing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The bus cipher is Blowfish, which OpenSSL 3 moved to its "legacy" provider: reaching it through
// EVP needs that provider loaded at run time (a module file that must be installed and found, and
// a provider load that can fail in the field). The low-level BF_* calls are built into libcrypto,
// need nothing at run time, and give a plain key schedule that can be built once and reused for
// every message. They are marked deprecated in OpenSSL 3 but remain part of its API, so this one
// file opts out of the deprecation warnings and keeps the rest of the build warning-free.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

namespace vantrel::safe_redis {
namespace {

// Building a key schedule costs about 30 µs; a process uses one bus key, so each thread keeps the
// schedule of the last key it used and rebuilds it only when the key changes.
struct CachedSchedule {
  std::string key;
  BF_KEY schedule{};
  bool valid = false;
};

const BF_KEY* scheduleFor(std::string_view key) {
  if (key.empty() || key.size() > kMaxBlowfishKeyBytes) return nullptr;
  thread_local CachedSchedule cached;
  if (!cached.valid || cached.key != key) {
    BF_set_key(&cached.schedule, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    cached.key.assign(key);
    cached.valid = true;
  }
  return &cached.schedule;
}

using Word = BF_LONG; // a macro in the OpenSSL header

// Blowfish works on two big-endian 32-bit halves of each block.
inline Word loadBigEndian(const unsigned char* p) {
  return (Word{p[0]} << 24) | (Word{p[1]} << 16) | (Word{p[2]} << 8) | Word{p[3]};
}

inline void storeBigEndian(Word v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Runs the block cipher over `buffer` in place; its size is a multiple of 8.
template <bool Encrypt>
void cipherBlocks(const BF_KEY& schedule, std::string& buffer) {
  auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
  const std::size_t size = buffer.size();
  for (std::size_t offset = 0; offset < size; offset += 8) {
    unsigned char* block = bytes + offset;
    Word halves[2] = {loadBigEndian(block), loadBigEndian(block + 4)};
    if constexpr (Encrypt) {
      BF_encrypt(halves, &schedule);
    } else {
      BF_decrypt(halves, &schedule);
    }
    storeBigEndian(halves[0], block);
    storeBigEndian(halves[1], block + 4);
  }
}

// `data` copied and zero-filled to a whole number of blocks.
std::string zeroFilled(std::string_view data) {
  std::string buffer((data.size() + 7) / 8 * 8, '\0');
  if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
  return buffer;
}

} // namespace

std::vector<Block> chunk_slice(std::string_view data) {
  std::vector<Block> blocks((data.size() + 7) / 8, Block{});
  for (std::size_t i = 0; i < data.size(); ++i) blocks[i / 8][i % 8] = static_cast<unsigned char>(data[i]);
  return blocks;
}

std::string Custom_encrypt(std::string_view key, std::string_view data) {
  const BF_KEY* schedule = scheduleFor(key);
  if (schedule == nullptr) return {};
  std::string buffer = zeroFilled(data);
  cipherBlocks<true>(*schedule, buffer);
  return buffer;
}

std::string Custom_decrypt(std::string_view key, std::string_view data) {
  const BF_KEY* schedule = scheduleFor(key);
  if (schedule == nullptr) return {};
  std::string buffer = zeroFilled(data);
  cipherBlocks<false>(*schedule, buffer);
  if (!buffer.empty()) {
    // Only the last block carries the zero fill; cut it at its first zero byte.
    const std::size_t lastBlock = buffer.size() - 8;
    auto zero = buffer.find('\0', lastBlock);
    if (zero != std::string::npos) buffer.resize(zero);
  }
  return buffer;
}

} // namespace vantrel::safe_redis
