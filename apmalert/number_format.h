#pragma once

#include <string>

namespace vantrel::apmalert {

// The shortest decimal text that reads back as exactly `value`, never in exponent form: 0.1 stays
// "0.1", 1e21 is written with all its digits, 5e-324 with all its zeros. The special values read
// "+Inf", "-Inf" and "NaN".
std::string formatNormalNumber(double value);

} // namespace vantrel::apmalert
