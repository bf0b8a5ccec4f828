/*
 * Switches the set of model files when the work shift changes. subscribeShift stores the requested
 * shift in Shift, and checkShiftChange compares that with current_shift, the shift whose models
 * are in place. packModels then moves the present files into the folder of current_shift, and
 * unpackModels brings in those of Shift. Packing has to come first, or the two sets would mix in
 * the model folder. None of these functions changes current_shift, and packModels needs it to
 * still name the old shift.
 */
#include "shifts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "launcher_constants.h"
#include "launcher_log.h"
#include "os_error.h"

namespace vantrel::launcher {
namespace {

// Plain files of a folder in ascending name order, except the marker of the model-file migration:
// it records that the model files under data/models (shift folders included) were migrated, so it
// stays in data/models and never travels with a shift's set.
Result<std::vector<std::string>> modelSetFiles(const std::string& dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return Error(fmt::format("open {}: {}", dir, error.message()));
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    std::error_code ignored;
    std::string name = entry.path().filename().string();
    // Skipping folders keeps the shift folders, which lie in the same directory, out of the set.
    if (!entry.is_directory(ignored) && name != safe_redis::kMigrationMarkerName)
      names.push_back(std::move(name));
  }
  // The directory iterator gives no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string modelPath(std::string_view rest) {
  return std::string(kModelDirectory) + "/" + std::string(rest);
}

} // namespace

// The name becomes a folder under the model directory, so "2" passes, while "..", or "a/b" with
// its slash, would lead elsewhere. A NUL would cut the path short in the system calls.
bool isShiftName(const std::string& payload) {
  return !payload.empty() && payload != "." && payload != ".." && payload.find('/') == std::string::npos &&
         payload.find('\0') == std::string::npos;
}

void subscribeShift(LauncherContext& ctx, const std::function<Result<std::string>()>& receive) {
  auto& state = ctx.state;
  try {
    while (true) {
      auto payload = receive();
      // Checked after the receive, so a message that arrives during shutdown is dropped, and a
      // stop is noticed only once receive returns.
      if (!state.keep_alive) break;
      if (!payload) {
        ctx.print(payload.error().message());
        ilog(payload.error().message() + "subscribeShift", kError);
        // A server that went away fails every receive at once; do not spin on it.
        state.keep_alive.waitFor(ctx.pacing.redisStart);
        continue;
      }
      if (!isShiftName(*payload)) continue;
      if (*payload == state.Shift.loadOr()) {
        ilog("Same Shift: " + *payload, kInfo);
        continue;
      }
      state.Shift.store(*payload);
      ilog("Shift Mode Changing: " + *payload, kInfo);
      // Holds back the next message for the settling time, but ends at once when the launcher
      // stops.
      state.keep_alive.waitFor(ctx.pacing.shiftSettle);
    }
  } catch (const std::exception& e) {
    handleRoutinePanic(ctx, e.what());
  } catch (...) {
    handleRoutinePanic(ctx, "unknown failure");
  }
}

// Ends the whole launcher, not just the listener: clearing keep_alive also wakes the tasks that
// wait on it. A null failure means that nothing happened.
void handleRoutinePanic(LauncherContext& ctx, const char* failure) {
  if (failure == nullptr) return;
  ctx.state.keep_alive.store(false);
  ilog(std::string("Recovering from: ") + failure, kError);
  if (ctx.options.debug) ctx.print(failure);
  ctx.print("[*] See logs for detail!");
}

// Changes nothing, so it returns true and logs again on each call until current_shift equals
// Shift.
bool checkShiftChange(LauncherContext& ctx) {
  if (ctx.state.Shift.loadOr() == ctx.state.current_shift.loadOr()) return false;
  ilog("Shift Changed", kInfo);
  ctx.print("Shift Changed");
  return true;
}

void packModels(LauncherContext& ctx) {
  auto names = modelSetFiles(modelPath(""));
  if (!names) {
    ctx.print(names.error().message());
    // Goes on with an empty list, so the shift's folder is still created.
    names = std::vector<std::string>{};
  }
  const std::string shift = ctx.state.current_shift.loadOr();
  std::error_code ignored;
  std::filesystem::create_directories(modelPath(shift), ignored);
  ::chmod(modelPath(shift).c_str(), 0755);
  // With current_shift "1", a file m.bin moves to 1/m.bin. One failed move does not stop the
  // others.
  for (const auto& name : *names) (void)MoveFile(modelPath(name), modelPath(shift + "/" + name));
}

void unpackModels(LauncherContext& ctx) {
  const std::string shift = ctx.state.Shift.loadOr();
  auto names = modelSetFiles(modelPath(shift));
  // A shift without a readable folder has no stored models yet, so nothing is moved in.
  if (!names) {
    ilog("Creating new models for shift: " + shift, kInfo);
    return;
  }
  for (const auto& name : *names) (void)MoveFile(modelPath(shift + "/" + name), modelPath(name));
}

// Copies and then deletes, so the source is removed only after the copy was written and closed
// without error. A new destination gets its mode from 0666 and the umask, not from the source.
Result<void> MoveFile(const std::string& source, const std::string& destination) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error("Couldn't open source file: " + osError("open", source, errno).message());
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    // Taken before the close, which may overwrite errno.
    auto error = osError("open", destination, errno);
    ::close(in);
    return Error("Couldn't open dest file: " + error.message());
  }
  char buffer[64 * 1024];
  std::optional<Error> failure;
  while (!failure) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = osError("read", source, errno);
      break;
    }
    if (n == 0) break;
    // write may accept less than asked: of 65536 bytes it might take 40000, and the next round
    // sends the other 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        failure = osError("write", destination, errno);
        break;
      }
      done += w;
    }
  }
  ::close(in);
  // close can report a write error that came late; an earlier failure keeps precedence.
  if (::close(out) != 0 && !failure) failure = osError("close", destination, errno);
  if (failure) return Error("Writing to output file failed: " + failure->message());
  if (::unlink(source.c_str()) != 0) {
    return Error("Failed removing original file: " + osError("remove", source, errno).message());
  }
  return success();
}

} // namespace vantrel::launcher
