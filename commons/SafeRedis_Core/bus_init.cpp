/*
 * Builds the process-wide bus state in two steps. A provisional state with the variant and flags
 * is installed first, because the configuration lookup depends on it; the state with the derived
 * key replaces it once the MAC string and API key have both been found. If either lookup fails,
 * the provisional state stays installed without a key.
 */
#include "SafeRedis_Core/bus_init.h"

#include <iostream>
#include <string>

#include "SafeRedis_Core/bus_options.h"
#include "SafeRedis_Core/bus_state.h"
#include "SafeRedis_Core/device_mac.h"
#include "SafeRedis_Core/key_derivation.h"
#include "SafeRedis_Core/master_config.h"
#include "SafeRedis_Core/model_migration.h"
#include "shared_constants.h"
#include "util/options.h"

namespace vantrel::safe_redis {
namespace {

Result<void> startBus(BusVariant variant, bool glimmer) {
  options::parseCommandLineOrExit();

  BusState state;
  state.variant = variant;
  state.glimmer = glimmer;
  state.cryptoOff = crypto_flag.value() == kCryptoOffValue;
  installBusState(state); // Get_master_config reads the variant

  auto mac = deviceMAC();
  if (!mac) return Error::wrap("secure bus start-up: ", std::move(mac).error());
  state.device_mac_address = std::move(*mac);

  auto apiKey = get_api_key();
  if (!apiKey) return Error::wrap("secure bus start-up: ", std::move(apiKey).error());
  state.api_key = std::move(*apiKey);

  state.Secret_key = generate_key(state.api_key, state.device_mac_address);
  if (variant == BusVariant::Launcher) {
    MigrationKeys keys{state.Secret_key, generate_key_1(state.api_key), state.cryptoOff};
    // The launcher trades the device-bound key for the one the migration returns, which is given
    // both.
    state.Secret_key = migrateModelFiles(std::string(kModelDirectory), keys, std::cout);
  }
  installBusState(std::move(state));

  // With encryption off an empty key is accepted, since messages then travel in plain form.
  if (!busState().cryptoOff && busKey().empty()) {
    return Error(
        "secure bus start-up: the derived bus key is empty (empty API key and no MAC address); "
        "messages cannot be enciphered");
  }
  return success();
}

} // namespace

Result<void> Intialization() {
  return startBus(BusVariant::Module, false);
}

Result<void> Intialization(bool glimmer) {
  return startBus(BusVariant::Launcher, glimmer);
}

} // namespace vantrel::safe_redis
