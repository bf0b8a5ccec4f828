#pragma once
// config.json as the secure bus reads it: the first location that opens, decoded as a generic
// JSON object, and the API key found in the option, the environment or the file.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "SafeRedis_Core/bus_state.h"
#include "util/error.h"

namespace vantrel::safe_redis {

// The config.json locations in the order they are tried, for a process whose working directory is
// `workingDir`. The launcher variant tries four, in the Glimmer edition under `glimmerHome`.
std::vector<std::string> configLocations(BusVariant variant, bool glimmer, std::string_view workingDir,
                                         std::string_view glimmerHome);

// Reads the first location that opens. A file that is not a JSON object gives an empty object;
// when no location opens the error names the last one tried.
Result<nlohmann::json> readMasterConfig(const std::vector<std::string>& locations);

// readMasterConfig over the locations of the running variant (set by Intialization).
Result<nlohmann::json> Get_master_config();

// The API key: the "VANX_API_KEY" option, else the environment variable "api_key", else the text
// "General"/"APIkey" of config.json. config.json is read in every case and must hold a "General"
// object. The error never contains the key.
Result<std::string> apiKeyFrom(const nlohmann::json& config, std::string_view optionValue);
Result<std::string> get_api_key();

} // namespace vantrel::safe_redis
