/*
 * Finds the configuration for the running bus variant and picks the API key from three sources.
 * get_api_key drives the chain: Get_master_config turns the bus state into a list of paths,
 * readMasterConfig stops at the first one that opens, and apiKeyFrom weighs option, environment
 * and file. The variant and edition in busState() must be set before the chain starts, since they
 * decide which paths are tried.
 */
#include "SafeRedis_Core/master_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "SafeRedis_Core/build_constants.h"
#include "SafeRedis_Core/bus_options.h"

namespace vantrel::safe_redis {

std::vector<std::string> configLocations(BusVariant variant, bool glimmer, std::string_view workingDir,
                                         std::string_view glimmerHome) {
  const std::string cwd(workingDir);
  const std::string home(glimmerHome);
  // The "..//" entries are relative to the real working directory of the process, not to
  // `workingDir`, so the two can point to unrelated places when a caller passes another directory.
  if (variant == BusVariant::Module) return {cwd + "/config/config.json", "..//config//config.json"};
  if (glimmer) {
    return {home + "/app-data/Ostrum_Plus/config/config.json",
            "..//..//app-data//Ostrum_Plus/config/config.json",
            home + "/app-data//Ostrum//config//config.jsn", "..//..//app-data//Ostrum//config//config.jsn"};
  }
  return {cwd + "/config/config.json", "..//config//config.json", cwd + "//config//config.jsn",
          "..//config//config.jsn"};
}

Result<nlohmann::json> readMasterConfig(const std::vector<std::string>& locations) {
  std::string lastError = "no config.json location";
  for (const std::string& path : locations) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      lastError = "open " + path + ": " + std::generic_category().message(errno);
      continue;
    }
    std::ostringstream content;
    content << in.rdbuf();
    nlohmann::json config = nlohmann::json::parse(content.str(), nullptr, /*allow_exceptions=*/false);
    // A file that opens ends the search even when its content is broken, so a later location never
    // hides a damaged earlier one. The empty object then fails in apiKeyFrom for want of
    // "General".
    if (config.is_discarded() || !config.is_object()) return nlohmann::json::object();
    return config;
  }
  return Error(lastError);
}

Result<nlohmann::json> Get_master_config() {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  const BusState& state = busState();
  return readMasterConfig(configLocations(state.variant, state.glimmer, cwd, kGlimmerHome));
}

Result<std::string> apiKeyFrom(const nlohmann::json& config, std::string_view optionValue) {
  auto general = config.find("General");
  if (general == config.end() || !general->is_object()) {
    return Error("config.json has no \"General\" object");
  }
  if (!optionValue.empty()) return std::string(optionValue);
  // Read at start-up on the main thread.
  const char* variable = std::getenv("api_key"); // NOLINT(concurrency-mt-unsafe)
  // A variable that is set but empty counts as unset, and the file is asked next.
  if (variable != nullptr && *variable != '\0') {
    return std::string(variable);
}
auto key = general->find("APIkey");
if (key == general->end() || !key->is_string()) {
  return Error(
      "no API key: the option -VANX_API_KEY and the variable api_key are empty and config.json "
      "has no text \"General\"/\"APIkey\"");
}
return key->get<std::string>();
}

Result<std::string> get_api_key() {
  auto config = Get_master_config();
  if (!config) return Error::wrap("reading config.json: ", std::move(config).error());
  return apiKeyFrom(*config, api_key_passed.value());
}

} // namespace vantrel::safe_redis
