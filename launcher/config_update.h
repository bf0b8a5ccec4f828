#pragma once
// Configuration overrides from the environment: copies a fixed set of VANTREL_AM_ variables into
// config/config.json and config/apm-config.json before anything else starts, so that every module
// reads the same values.
//
// Each key is rewritten on its own: the file is read, the one section decoded and changed, and the
// whole document written to "<file>.tmp" and renamed over the file, so a reader never sees half a
// file. Runs on the main flow before any task starts; nothing here is thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace vantrel::launcher {

// Value types of a rewritten key: "int", "str", "bool", "double".
Result<void> UpdateNestedJSONFile(const std::string& fileName, const std::string& outerKey,
                                  const std::string& innerKey, const nlohmann::json& newValue,
                                  std::string_view valueType);
Result<void> UpdateDeeperNestedJSONFile(const std::string& fileName, const std::string& outerKey,
                                        const std::string& innerKey, const std::string& innermostKey,
                                        const nlohmann::json& newValue, std::string_view valueType);

// The variable's text (possibly empty); absent: "environment variable not found: <name>".
Result<std::string> GetEnvAsString(const std::string& name);

// Minutes (integer, double truncated toward zero, or decimal text) to seconds; values below one
// minute and products that overflow 64 bits are errors. A null value is "nil value".
Result<std::int64_t> ConvertMinutesToSeconds(const nlohmann::json& value);

// Applies the twelve overrides (config/config.json and config/apm-config.json under the working
// directory), logging what is missing or fails; never stops the launcher.
void updateConfigJson();

} // namespace vantrel::launcher
