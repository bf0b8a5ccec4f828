#include "settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "alert_constants.h"
#include "util/text.h"

namespace vantrel::apmalert {
namespace {

constexpr std::int64_t kDefaultWindowMinutes = 10;

std::string fallbackWarning(const Error& cause, std::string_view fallback) {
  return text::joinPieces("Error - ", cause, fallback);
}

Error syntaxError(std::string_view text) {
  return Error("parsing " + text::quote(text) + ": invalid syntax");
}

} // namespace

std::optional<std::string> processEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> getEnvValue(std::string_view name, const EnvLookup& lookup) {
  auto value = lookup(name);
  if (!value || value->empty()) {
    return Error("environment variable " + text::quote(name) + " not found or empty");
  }
  return std::move(*value);
}

std::vector<std::string> parseAlertLevels(std::string_view text) {
  std::vector<std::string> levels;
  while (true) {
    auto comma = text.find(',');
    levels.emplace_back(text::trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return levels;
}

Result<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || (digits.size() < text.size() && digits.front() == '-')) {
    return syntaxError(text);
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size()) return syntaxError(text);
  if (ec == std::errc::result_out_of_range) {
    return Error("parsing " + text::quote(text) + ": value out of range");
  }
  if (ec != std::errc{}) return syntaxError(text);
  return value;
}

Result<double> parseFloat(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || (digits.size() < text.size() && digits.front() == '-')) {
    return syntaxError(text);
  }
  double value = 0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  if (end != digits.data() + digits.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
    return syntaxError(text);
  }
  // Infinities, NaN and overflowing numbers would silently disable every threshold.
  if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
    return Error("parsing " + text::quote(text) + ": not a finite number");
  }
  return value;
}

LoadedSettings loadAlertSettings(const EnvLookup& lookup) {
  LoadedSettings loaded;
  AlertSettings& settings = loaded.settings;
  auto warn = [&](std::string message) { loaded.warnings.push_back(std::move(message)); };

  std::string windowText = "10";
  if (auto value = getEnvValue(kWindowVariable, lookup)) {
    windowText = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to 10 minutes"));
  }
  if (auto minutes = parseInteger(windowText); !minutes) {
    warn(fallbackWarning(minutes.error(), " falling back to 10 minutes"));
    settings.observationWindowMinutes = kDefaultWindowMinutes;
  } else if (*minutes < 1) {
    warn("Observation window duration must be positive. Falling back to 10 minutes");
    settings.observationWindowMinutes = kDefaultWindowMinutes;
  } else {
    settings.observationWindowMinutes = *minutes;
  }

  std::string modifierText = "0.0";
  if (auto value = getEnvValue(kModifierVariable, lookup)) {
    modifierText = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to 0.0"));
  }

  if (auto value = getEnvValue(kIconsVariable, lookup)) {
    settings.emailIconsBaseUrl = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to default"));
  }

  if (auto modifier = parseFloat(modifierText)) {
    settings.alertModifier = *modifier;
  } else {
    warn(fallbackWarning(modifier.error(), " falling back to 0.0"));
    settings.alertModifier = 0.0;
  }

  std::string levelsText;
  if (auto value = getEnvValue(kLevelsVariable, lookup)) {
    levelsText = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to empty"));
  }
  settings.alertLevels = parseAlertLevels(levelsText);
  settings.reminderIntervalMinutes = 5;
  return loaded;
}

} // namespace vantrel::apmalert
