// Throughput of the bus cipher (Custom_encrypt / Custom_decrypt) beside the library's own Blowfish
// ECB through EVP with the legacy provider, run in the same process on the same sizes: the ratio
// of the two is the figure that matters.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

#include "SafeRedis_Core/blowfish_framing.h"

namespace {

using vantrel::safe_redis::Custom_decrypt;
using vantrel::safe_redis::Custom_encrypt;

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef01234567"; // 56 bytes, as derived

std::string payload(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
  return data;
}

void BM_CustomEncrypt(benchmark::State& state) {
  const std::string data = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Custom_encrypt(kKey, data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CustomDecrypt(benchmark::State& state) {
  const std::string wire = Custom_encrypt(kKey, payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(Custom_decrypt(kKey, wire));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The reference: one EVP context set up once, EVP_EncryptUpdate over the whole buffer.
void BM_EvpBfEcbReference(benchmark::State& state) {
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  if (legacy == nullptr || fallback == nullptr || cipher == nullptr) {
    state.SkipWithError("the legacy provider is not available");
    return;
  }
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (EVP_EncryptInit_ex(context, cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(kKey.size())) != 1 ||
      EVP_EncryptInit_ex(context, nullptr, nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                         nullptr) != 1) {
    state.SkipWithError("cannot set up BF-ECB");
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return;
  }
  EVP_CIPHER_CTX_set_padding(context, 0);
  const std::string data = payload(static_cast<std::size_t>(state.range(0)));
  std::string out(data.size(), '\0');
  for (auto _ : state) {
    int written = 0;
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
}

BENCHMARK(BM_CustomEncrypt)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(BM_CustomDecrypt)->Arg(64)->Arg(2048)->Arg(65536);
BENCHMARK(BM_EvpBfEcbReference)->Arg(64)->Arg(2048)->Arg(65536);

} // namespace
