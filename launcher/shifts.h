#pragma once
// Shifts and model sets: one folder of model files per shift under data/models, the active set
// in data/models itself, and the listener that records the shift announced on "Operation".
//
// Threads: the listener task writes Shift; the supervision loop on the main flow reads it and
// alone writes current_shift and moves files (start-up, shift change, shutdown all run on one
// flow at a time).

#include <functional>
#include <string>

#include "launcher_context.h"
#include "util/error.h"

namespace vantrel::launcher {

// A payload names a shift only when it is usable as one folder name.
bool isShiftName(const std::string& payload);

// The listener body: `receive` returns the next payload of the plain "Operation" channel.
void subscribeShift(LauncherContext& ctx, const std::function<Result<std::string>()>& receive);
void handleRoutinePanic(LauncherContext& ctx, const char* failure);
bool checkShiftChange(LauncherContext& ctx);
void packModels(LauncherContext& ctx);
void unpackModels(LauncherContext& ctx);
// Copies `source` to `destination` (created or truncated) and deletes `source`.
Result<void> MoveFile(const std::string& source, const std::string& destination);

} // namespace vantrel::launcher
