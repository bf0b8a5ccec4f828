#pragma once
// A channel's soft and hard thresholds: the JSON value {"ct": soft, "ft": hard} stored under the
// channel's own name, and the alert modifier that scales both.

#include <string_view>

#include "util/error.h"

namespace vantrel::apmalert {

struct Thresholds {
  double Soft = 0; // "ct"
  double Hard = 0; // "ft"
};

// Keys match without regard to letter case; missing keys (and null) read as 0; a value that is
// not a JSON object (null reads as {}), or a "ct"/"ft" that is not a finite number, is an error.
Result<Thresholds> decodeThresholds(std::string_view value);

// Scales one stored threshold T by the modifier m: T unchanged when m is 0, otherwise
// T * (|m| / 10 * T), negated for a negative m (m = 1 turns 50 into 250 and 100 into 1000).
double applyAlertModifier(double threshold, double modifier);

} // namespace vantrel::apmalert
