/*
 * Runs a task body under a guard that logs whatever it throws and starts it again. The stop token
 * is consulted before each run, after a failure and during the pause, so a stopped task is not
 * restarted.
 */
#include "util/task.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace vantrel {
namespace {

// Linux allows 16 bytes for a thread name including the final zero; a longer one is refused, not
// shortened.
constexpr std::size_t kThreadNameLimit = 15;

std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

} // namespace

void setThreadName(std::string_view name) {
  // The copy also supplies the terminating zero, which a string_view does not promise.
  const std::string cut(name.substr(0, kThreadNameLimit));
  pthread_setname_np(pthread_self(), cut.c_str());
}

void runGuarded(std::string_view name, logging::TaskLog& log, const TaskBody& body, std::stop_token stop) {
  bool restarted = false;
  while (!stop.stop_requested()) {
    const auto started = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    try {
      body(stop);
      return;
    } catch (...) {
      failure = std::current_exception();
    }
    const bool again = !stop.stop_requested();
    std::string line = "Task " + std::string(name) + " failed: " + failureText(failure);
    if (again) line += "; it runs again";
    log.error(line);
    const bool soon = std::chrono::steady_clock::now() - started < kRestartPause;
    // The first failure restarts at once. After that, a body failing 200 ms into its run waits a
    // full second, while one that had run for an hour restarts without a pause.
    if (restarted && soon && !pauseUnlessStopped(kRestartPause, stop)) return;
    restarted = true;
  }
}

bool pauseUnlessStopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wake-up does not end the wait; only the timeout or
  // the stop token does. Nothing else notifies this local condition variable, and the token then
  // tells which of the two happened.
  return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

} // namespace vantrel
