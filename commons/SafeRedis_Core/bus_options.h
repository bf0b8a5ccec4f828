#pragma once
// The four command-line options that every program linking the secure bus accepts. They are
// registered when the program loads and parsed by Intialization. The value of "crypto" that turns
// the cipher off is kCryptoOffValue.

#include <string_view>

#include "shared_constants.h"
#include "util/options.h"

namespace vantrel::safe_redis {

extern const options::TextOption api_key_passed; // "VANX_API_KEY"
extern const options::TextOption crypto_flag;    // "crypto"
extern const options::BoolOption security;       // "security"
extern const options::BoolOption cv;             // "cv"

} // namespace vantrel::safe_redis
