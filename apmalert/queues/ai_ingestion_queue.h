#pragma once
// The link between the AI-output intake task (producer) and the monitoring task (consumer):
// channel records, first in first out, at most 100 waiting; a full queue makes the intake wait.

#include <cstddef>
#include <string>

#include "util/bounded_queue.h"
#include "util/value_text.h"

namespace vantrel::apmalert {

// One channel value of the AI engine's output.
struct Channel {
  std::string name;
  double value = 0;
};

// Prints as "{name value}".
inline void appendV(std::string& out, const Channel& channel) {
  text::appendRecordV(out, channel.name, channel.value);
}

inline constexpr std::size_t kQueueCapacity = 100;

using ChannelQueue = BoundedQueue<Channel>;

} // namespace vantrel::apmalert
