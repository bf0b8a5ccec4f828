#pragma once
// Waiting on a condition with a deadline: tests poll for the state they need instead of sleeping
// for a guessed time.

#include <chrono>
#include <thread>

namespace vantrel::testing {

// Calls `condition` until it returns true or `timeout` has passed; returns its last answer.
template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // polling interval, not a wait for an event
  }
}

} // namespace vantrel::testing
