#pragma once
// Text forms of floating-point numbers. All but fixed2 start from the same shortest round-trip
// digits (the fewest significant digits that read back as the same double) and differ only in
// layout and in how they write zero and the special values.

#include <string>

namespace vantrel::text {

// The %v form of log lines: exponent form with two exponent digits at least ("1e+06", "1.5e-05")
// when the decimal exponent is < -4 or >= 6, plain decimals otherwise ("123456.5"). "-0" keeps
// its sign; "+Inf", "-Inf" and "NaN" for the special values.
std::string formatFloat(double value);

// A JSON number: plain decimals, exponent form only below 1e-6 or from 1e21 on ("1e+21", "1e-7",
// one exponent digit at least). Zero is "0" whatever its sign; NaN and the infinities, which JSON
// cannot hold, are "null".
std::string formatJsonNumber(double value);

// Never in exponent form: 0.1 stays "0.1", 1e21 is written with all its digits (the shortest
// digits padded with zeros), 5e-324 with all its zeros. "-0" keeps its sign; "+Inf", "-Inf" and
// "NaN" for the special values.
std::string formatNormalNumber(double value);

// Two decimals, rounded (%.2f): "0.67".
std::string fixed2(double value);

} // namespace vantrel::text
