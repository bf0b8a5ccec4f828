/*
 * Defines the options at namespace scope, so they exist before Intialization parses them; the
 * default "None" leaves the cipher on.
 */
#include "SafeRedis_Core/bus_options.h"

namespace vantrel::safe_redis {

const options::TextOption api_key_passed{"VANX_API_KEY", "", ""};
const options::TextOption crypto_flag{"crypto", "None", "Used for internal cryptography"};
const options::BoolOption security{"security", false, "bool flag for enabling/disabling security"};
const options::BoolOption cv{"cv", false, "bool flag for enabling/disabling cv"};

} // namespace vantrel::safe_redis
