/*
 * Seals data as a random IV followed by AES-192-CFB ciphertext, and opens it by splitting the IV
 * off again. Both directions check the key length and then share runCfb, which differs only in a
 * flag. Encrypt_gcm and Decrypt_gcm run this same cipher under the bus state's Secret_key. They
 * read that field directly, not busKey(), so an empty Secret_key is an error here and does not
 * fall back to the device-bound key.
 */
#include "SafeRedis_Core/file_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "SafeRedis_Core/bus_state.h"

namespace vantrel::safe_redis {
namespace {

// Lets unique_ptr free the context on every return path of runCfb.
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

Result<void> checkKey(std::string_view key) {
  if (key.size() < kFileCipherKeyBytes) {
    return Error("file cipher: the key has " + std::to_string(key.size()) + " bytes, AES-192 needs " +
                 std::to_string(kFileCipherKeyBytes));
  }
  return success();
}

// CFB is a stream mode: the output has the input's length and needs no final block.
Result<std::string> runCfb(bool encrypt, std::string_view key, std::string_view iv, std::string_view input) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
  if (!context) return Error("file cipher: cannot allocate a cipher context");
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
  // OpenSSL takes both pointers without a length and reads 24 key bytes and 16 IV bytes, so
  // callers must have checked the sizes before this point.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_192_cfb128(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) !=
      1) {
    return Error("file cipher: cannot set up AES-192-CFB");
  }
  std::string output(input.size(), '\0');
  // EVP takes int lengths; feed large inputs in pieces.
  constexpr std::size_t kPiece = 1 << 30;
  // The context carries the cipher state from one piece to the next, so the result equals that of
  // a single call. Empty input skips the loop and gives empty output.
  for (std::size_t offset = 0; offset < input.size(); offset += kPiece) {
    const std::size_t piece = std::min(kPiece, input.size() - offset);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data() + offset), &written,
                         reinterpret_cast<const unsigned char*>(input.data() + offset),
                         static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      return Error("file cipher: AES-192-CFB failed");
    }
  }
  return output;
}

} // namespace

Result<std::string> encryptFileData(std::string_view key, std::string_view data) {
  if (auto usable = checkKey(key); !usable) return std::move(usable).error();
  // Two files that start alike would have equal first ciphertext blocks if they shared a key and
  // an IV, hence new random bytes on each call.
  std::string iv(kFileCipherIvBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1) {
    return Error("file cipher: the random source failed");
  }
  auto body = runCfb(true, key.substr(0, kFileCipherKeyBytes), iv, data);
  if (!body) return std::move(body).error();
  return iv + *body;
}

Result<std::string> decryptFileData(std::string_view key, std::string_view data) {
  // Must precede the substr calls below, since substr throws when its start lies past the end.
  // Exactly 16 bytes pass and open to empty data.
  if (data.size() < kFileCipherIvBytes) return Error("Text is too short");
  if (auto usable = checkKey(key); !usable) return std::move(usable).error();
  return runCfb(false, key.substr(0, kFileCipherKeyBytes), data.substr(0, kFileCipherIvBytes),
                data.substr(kFileCipherIvBytes));
}

Result<std::string> Encrypt_gcm(std::string_view data) {
  // Tested before the key is looked at, so a plain bus works without any key.
  if (busState().cryptoOff) return std::string(data);
  return encryptFileData(busState().Secret_key, data);
}

Result<std::string> Decrypt_gcm(std::string_view data) {
  if (busState().cryptoOff) return std::string(data);
  return decryptFileData(busState().Secret_key, data);
}

} // namespace vantrel::safe_redis
