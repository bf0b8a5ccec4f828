/*
 * Reads a channel's thresholds from their stored JSON and scales a threshold by the alert
 * modifier. Neither function checks that soft lies below hard, so callers must do it after
 * scaling, because a negative modifier can reverse the order.
 */
#include "thresholds.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "util/ascii.h"

namespace vantrel::apmalert {

Result<Thresholds> decodeThresholds(std::string_view value) {
  using Json = nlohmann::json;
  Json document;
  try {
    document = Json::parse(value);
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
  Thresholds thresholds;
  if (document.is_null()) return thresholds;
  if (!document.is_object()) {
    return Error(std::string("cannot read ") + document.type_name() + " as thresholds object");
  }
  for (const auto& [key, item] : document.items()) {
    double* field = nullptr;
    if (text::equalsIgnoreCase(key, "ct")) {
      field = &thresholds.Soft;
    } else if (text::equalsIgnoreCase(key, "ft")) {
      field = &thresholds.Hard;
    } else {
      continue;
    }
    // A null "ct" or "ft" leaves its field at the value it already has, which is 0 unless another
    // spelling of the key came first.
    if (item.is_null()) continue;
    if (!item.is_number()) {
      return Error(std::string("cannot read ") + item.type_name() + " as number at " + key);
    }
    double number = item.get<double>();
    if (!std::isfinite(number)) return Error("number out of range at " + key);
    *field = number;
  }
  return thresholds;
}

double applyAlertModifier(double threshold, double modifier) {
  // Without this case a modifier of 0 would make the gain, and so the threshold, 0.
  if (modifier == 0) return threshold;
  double gain = std::fabs(modifier) / 10 * threshold;
  if (modifier < 0) gain = -gain;
  return threshold * gain;
}

} // namespace vantrel::apmalert
