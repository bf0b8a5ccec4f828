#pragma once
// Long-running tasks: every thread that loops for the life of a program is started here, so that
// each one has a name and outlives a fault of its body.
//
// startTask runs `body` on a new thread named `name` (cut to 15 characters, the most the system
// keeps; `top -H`, /proc/<pid>/task/<tid>/comm and a debugger show it). The body runs under a
// guard: whatever it throws is logged at error level as one line naming the task and the error,
// and the body runs again, so a loop goes on with its next message. A restarted body that fails
// again within kRestartPause of its start waits kRestartPause first, so that a lasting fault does
// not spin. The task ends when the body returns or its stop token is triggered; the returned
// jthread triggers the token and joins when it is destroyed, so a body that waits should wait on
// the token (pauseUnlessStopped) or on something the owner closes.
//
// A body takes either nothing or the task's std::stop_token. `log` must outlive the task.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "Logging_Core/task_log.h"

namespace vantrel {

using TaskBody = std::function<void(std::stop_token)>;

inline constexpr std::chrono::milliseconds kRestartPause{1000};

// Runs `body` under the guard on the calling thread until it returns or `stop` is triggered.
void runGuarded(std::string_view name, logging::TaskLog& log, const TaskBody& body, std::stop_token stop);

// Names the calling thread (cut to 15 characters).
void setThreadName(std::string_view name);

template <typename Body>
std::jthread startTask(std::string name, logging::TaskLog& log, Body body) {
  return std::jthread([name = std::move(name), &log, body = std::move(body)](std::stop_token stop) mutable {
    setThreadName(name);
    if constexpr (std::is_invocable_v<Body&, std::stop_token>) {
      runGuarded(
          name, log, [&body](std::stop_token token) { body(std::move(token)); }, std::move(stop));
    } else {
      runGuarded(
          name, log, [&body](std::stop_token) { body(); }, std::move(stop));
    }
  });
}

// Waits `duration` or until `stop` is triggered; true when it was not stopped.
bool pauseUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop);

} // namespace vantrel
