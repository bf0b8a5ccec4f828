#pragma once
// Process-wide state of the secure bus: written once by Intialization on the main thread before
// any other thread starts, read-only afterwards (so reads need no lock).

#include <string>
#include <string_view>
#include <utility>

namespace vantrel::safe_redis {

enum class BusVariant { Module, Launcher };

struct BusState {
  BusVariant variant = BusVariant::Module;
  bool glimmer = false;           // launcher variant: the Glimmer edition's config.json locations
  bool cryptoOff = false;         // "crypto" was exactly "OPENBUS_482": everything runs plain
  std::string api_key;            // found by get_api_key
  std::string device_mac_address; // built by deviceMAC
  std::string Secret_key;         // the bus key, at most 56 bytes
};

const BusState& busState();

// The key the bus operations use: Secret_key, or when that is empty the device-bound key of
// api_key and device_mac_address. Empty only when both derivations are empty.
const std::string& busKey();

// Replaces the whole state (Intialization; and tests, which call setBusStateForTest). Not safe
// while other threads use the bus.
void installBusState(BusState state);
inline void setBusStateForTest(BusState state) {
  installBusState(std::move(state));
}

} // namespace vantrel::safe_redis
