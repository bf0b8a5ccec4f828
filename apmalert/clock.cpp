/*
 * Real waits for the alert module; the stoppable one is cut to whole milliseconds, so 1.9 ms waits
 * 1 ms.
 */
#include "clock.h"

#include <thread>

#include "util/task.h"

namespace vantrel::apmalert {

void SystemClock::sleepFor(Duration duration) const {
  std::this_thread::sleep_for(duration);
}

bool SystemClock::sleepUnlessStopped(Duration duration, const std::stop_token& stop) const {
  return pauseUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(duration), stop);
}

} // namespace vantrel::apmalert
