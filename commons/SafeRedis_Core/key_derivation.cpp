/*
 * Derives bus keys from text by a fixed shuffle: the inputs are cut into quarters, the quarters
 * joined in a set order with some reversed, the result trimmed to the Blowfish key limit, and its
 * two halves interleaved. Nothing here is random or stored, so equal inputs give equal keys. The
 * order of the appends is part of the result: changing it yields another key, which cannot read
 * data enciphered under the old one.
 */
#include "SafeRedis_Core/key_derivation.h"

#include <vector>

#include "SafeRedis_Core/blowfish_framing.h"

namespace vantrel::safe_redis {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the valid UTF-8 character at the start of `text`, or 0 when its first byte does not
// start one (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t validCharacterLength(std::string_view text) {
  // Reads without a bounds check, so `text` must not be empty; the size test below guards the
  // later bytes.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    // These limits catch what the first byte alone cannot: E0 80 would be overlong and ED A0 a
    // surrogate, and likewise F0 80 is overlong and F4 90 lies above U+10FFFF.
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string cutToKeyLength(std::string joined) {
  // Drops bytes from the front, so the pieces appended last survive: with a limit of 56, a 60-byte
  // text loses its first 4.
  if (joined.size() > kMaxBlowfishKeyBytes) joined.erase(0, joined.size() - kMaxBlowfishKeyBytes);
  return joined;
}

} // namespace

Quarters splitQuarters(std::string_view text) {
  const std::size_t n = text.size();
  // Uneven lengths leave the larger parts second and fourth: 10 bytes give h=5, q=2, k=2 and parts
  // of 2, 3, 2 and 3. The parts are views, so `text` must outlive them.
  const std::size_t h = n / 2, q = n / 4, k = (n - h) / 2;
  return {text.substr(0, q), text.substr(q, h - q), text.substr(h, k), text.substr(h + k)};
}

std::string reverseCharacters(std::string_view text) {
  std::vector<std::string_view> characters;
  characters.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = validCharacterLength(text);
    if (length == 0) {
      // One invalid byte becomes three bytes of output, so the result can be longer than the
      // input.
      characters.push_back(kReplacementCharacter);
      text.remove_prefix(1);
    } else {
      characters.push_back(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  std::string out;
  out.reserve(characters.size());
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) out += *it;
  return out;
}

std::string generate_key(std::string_view apiKey, std::string_view macString) {
  const Quarters api = splitQuarters(apiKey);
  const Quarters mac = splitQuarters(macString);
  std::string joined;
  joined.reserve(apiKey.size() + macString.size() * 2);
  // The first MAC quarter goes in at both ends. For "abcdefgh" and "12345678" the joined text is
  // "12hg87ab43fe56cd12".
  joined += mac.a;
  joined += reverseCharacters(api.d);
  joined += reverseCharacters(mac.d);
  joined += api.a;
  joined += reverseCharacters(mac.b);
  joined += reverseCharacters(api.c);
  joined += mac.c;
  joined += api.b;
  joined += mac.a;
  return Custom_merge(cutToKeyLength(std::move(joined)));
}

std::string generate_key_1(std::string_view apiKey) {
  const Quarters api = splitQuarters(apiKey);
  std::string joined;
  joined.reserve(apiKey.size() * 2);
  // Every quarter but the third is used twice, once reversed: "abcdefgh" joins to
  // "dcefbaghabhgcd".
  joined += reverseCharacters(api.b);
  joined += api.c;
  joined += reverseCharacters(api.a);
  joined += api.d;
  joined += api.a;
  joined += reverseCharacters(api.d);
  joined += api.b;
  return Custom_merge(cutToKeyLength(std::move(joined)));
}

std::string Custom_merge(std::string_view text) {
  const std::string_view x = text.substr(0, text.size() / 2);
  const std::string_view y = text.substr(text.size() / 2);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The second half leads each pair: "abcde" splits into "ab" and "cde" and gives "cadb" here.
    out += y[i];
    out += x[i];
  }
  // With an odd length the second half is one byte longer, and that byte ends the result: "cadbe".
  out += y.substr(x.size());
  return out;
}

} // namespace vantrel::safe_redis
