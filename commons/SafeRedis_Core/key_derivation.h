#pragma once
// Derivation of the bus keys from the API key (and, for the device-bound key, the MAC string).
// The result must be byte-for-byte the one every other program of the installation derives, or
// the programs cannot read each other's traffic. Lengths and cuts count bytes; reversal works on
// whole UTF-8 characters.

#include <string>
#include <string_view>

namespace vantrel::safe_redis {

// The four parts of a text of n bytes: h = n/2, q = n/4, k = (n - h)/2;
// a = [0, q), b = [q, h), c = [h, h + k), d = [h + k, n).
struct Quarters {
  std::string_view a, b, c, d;
};
Quarters splitQuarters(std::string_view text);

// `text` with its characters in reverse order. A byte that does not start a valid UTF-8 character
// becomes U+FFFD, as in the other programs' derivation.
std::string reverseCharacters(std::string_view text);

// Device-bound key (apmfeed, apmalert): API key ABCD, MAC string abcd joined as
// a rev(D) rev(d) A rev(b) rev(C) c B a, cut to its last 56 bytes, then Custom_merge.
std::string generate_key(std::string_view apiKey, std::string_view macString);

// API-key-only key (launcher): rev(B) C rev(A) D A rev(D) B, cut to its last 56 bytes, then
// Custom_merge.
std::string generate_key_1(std::string_view apiKey);

// Half interleave: X = first floor(n/2) bytes, Y = the rest; Y[0] X[0] Y[1] X[1] ..., then the
// unused tail of Y.
std::string Custom_merge(std::string_view text);

} // namespace vantrel::safe_redis
