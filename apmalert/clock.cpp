#include "clock.h"

#include <thread>

namespace vantrel::apmalert {

void SystemClock::sleepFor(Duration duration) const {
  std::this_thread::sleep_for(duration);
}

} // namespace vantrel::apmalert
