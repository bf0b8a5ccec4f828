#pragma once
// One-time migration of the model files under data/models from the device-bound key to the
// API-key-only key, run by the launcher variant of Intialization before any module starts. A
// marker file records that it ran, so later starts skip the work. Every message goes to `out`
// (standard output in the launcher); no failure here stops the launcher. The marker's name and
// content are in shared_constants.h.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "shared_constants.h"

namespace vantrel::safe_redis {

struct MigrationKeys {
  std::string oldKey;     // generate_key of the API key and the MAC string
  std::string newKey;     // generate_key_1 of the API key
  bool cryptoOff = false; // "crypto" is "OPENBUS_482": the file cipher passes data unchanged
};

// Re-enciphers every regular file of `modelDir` and of its shift folders (its sub-folders, one
// level down) whose name contains "model_" from the old to the new key and writes the marker,
// unless the marker already exists. The marker stays in `modelDir`: the launcher never moves it
// into a shift folder. Returns the key the bus uses
// afterwards: always keys.newKey. Each file is replaced atomically (written beside it, then
// renamed over it), so a crash never leaves a half-written model.
std::string migrateModelFiles(const std::filesystem::path& modelDir, const MigrationKeys& keys,
                              std::ostream& out);

} // namespace vantrel::safe_redis
