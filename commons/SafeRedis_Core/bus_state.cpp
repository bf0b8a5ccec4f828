#include "SafeRedis_Core/bus_state.h"

#include "SafeRedis_Core/key_derivation.h"

namespace vantrel::safe_redis {
namespace {

struct StateCell {
  BusState state;
  std::string key;
};

StateCell& cell() {
  static StateCell instance;
  return instance;
}

} // namespace

const BusState& busState() {
  return cell().state;
}
const std::string& busKey() {
  return cell().key;
}

void installBusState(BusState state) {
  StateCell& c = cell();
  c.state = std::move(state);
  // An empty Secret_key falls back to the device-bound key. Computing it here, once, keeps every
  // later read free of writes.
  c.key = c.state.Secret_key.empty() ? generate_key(c.state.api_key, c.state.device_mac_address)
                                     : c.state.Secret_key;
}

} // namespace vantrel::safe_redis
