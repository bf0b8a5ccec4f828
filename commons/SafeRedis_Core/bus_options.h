#pragma once
// The four command-line options that every program linking the secure bus accepts. They are
// registered when the program loads and parsed by Intialization.

#include <string_view>

#include "util/options.h"

namespace vantrel::safe_redis {

// The one value of "crypto" that turns the bus cipher off (exact, case-sensitive).
inline constexpr std::string_view kCryptoOffValue = "OPENBUS_482";

extern const options::TextOption api_key_passed; // "VANX_API_KEY"
extern const options::TextOption crypto_flag;    // "crypto"
extern const options::BoolOption security;       // "security"
extern const options::BoolOption cv;             // "cv"

} // namespace vantrel::safe_redis
