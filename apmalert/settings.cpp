/*
 * Builds the alert settings from environment variables, replacing unusable values by defaults.
 * Each value is looked up through a callable, so tests can supply their own environment, and then
 * parsed and range-checked where it is a number. Problems become warning texts in the result,
 * which the caller has to log.
 */
#include "settings.h"

#include <cmath>
#include <cstdlib>

#include "alert_constants.h"
#include "util/ascii.h"
#include "util/parse_text.h"
#include "util/quote.h"
#include "util/value_text.h"

namespace vantrel::apmalert {
namespace {

constexpr std::int64_t kDefaultWindowMinutes = 10;

// joinPieces puts a blank between the pieces, which have blanks of their own, so the text has two
// blanks on either side of the cause. The tests compare it exactly.
std::string fallbackWarning(const Error& cause, std::string_view fallback) {
  return text::joinPieces("Error - ", cause, fallback);
}

} // namespace

// Copies the value at once, since a later change to the environment may invalidate the pointer
// from getenv.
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

// Empty entries are kept: "critical, High ,,low" gives "critical", "High", "" and "low". Without a
// comma the whole text is the single entry.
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

LoadedSettings loadAlertSettings(const EnvLookup& lookup) {
  LoadedSettings loaded;
  AlertSettings& settings = loaded.settings;
  auto warn = [&](std::string message) { loaded.warnings.push_back(std::move(message)); };

  // The default is kept as text and goes through the same parser, so an unset variable gives one
  // warning and not a second one for a bad number.
  std::string windowText = "10";
  if (auto value = getEnvValue(kWindowVariable, lookup)) {
    windowText = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to 10 minutes"));
  }
  if (auto minutes = text::parseInt64(windowText); !minutes) {
    warn(fallbackWarning(text::invalidValue("integer", windowText, kWindowVariable),
                         " falling back to 10 minutes"));
    // Covers texts that are not integers, such as "abc" or "2.5"; "0" and "-3" parse and reach the
    // next branch, which has its own warning.
    settings.observationWindowMinutes = kDefaultWindowMinutes;
  } else if (*minutes < 1) {
    warn("Observation window duration must be positive. Falling back to 10 minutes");
    settings.observationWindowMinutes = kDefaultWindowMinutes;
  } else {
    settings.observationWindowMinutes = *minutes;
  }

  // Only read here and parsed after the icons variable, so a warning about a malformed modifier
  // follows one about missing icons.
  std::string modifierText = "0.0";
  if (auto value = getEnvValue(kModifierVariable, lookup)) {
    modifierText = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to 0.0"));
  }

  if (auto value = getEnvValue(kIconsVariable, lookup)) {
    settings.emailIconsBaseUrl = std::move(*value);
  } else {
    // Nothing is assigned, so the default from AlertSettings stays in place.
    warn(fallbackWarning(value.error(), " falling back to default"));
  }

  // Infinities and NaN would silently disable every threshold.
  if (auto modifier = text::parseDouble(modifierText); modifier && std::isfinite(*modifier)) {
    settings.alertModifier = *modifier;
  } else {
    warn(fallbackWarning(text::invalidValue("number", modifierText, kModifierVariable),
                         " falling back to 0.0"));
    settings.alertModifier = 0.0;
  }

  std::string levelsText;
  if (auto value = getEnvValue(kLevelsVariable, lookup)) {
    levelsText = std::move(*value);
  } else {
    warn(fallbackWarning(value.error(), " falling back to empty"));
  }
  // An unset variable leaves the text empty, which gives one empty level and not an empty list.
  settings.alertLevels = parseAlertLevels(levelsText);
  settings.reminderIntervalMinutes = 5;
  return loaded;
}

} // namespace vantrel::apmalert
