#pragma once
// The two ways the data module's tasks touch the bus, as interfaces: a subscription they take
// messages from and a plain publisher. The secure-bus implementations are in secure_bus_ports.h;
// tests drive the tasks with their own.

#include <string>
#include <string_view>

#include "util/error.h"

namespace vantrel::apmfeed {

class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Waits for the next message and returns its text (deciphered when it came enciphered), or
  // the receive error; after an error the next call subscribes again. Called by one thread.
  virtual Result<std::string> receive() = 0;
};

class PlainPublisher {
 public:
  virtual ~PlainPublisher() = default;
  // PUBLISH of the unchanged text, whatever the bus encryption setting. Any thread.
  virtual Result<void> publish(std::string_view channel, std::string_view message) = 0;
};

} // namespace vantrel::apmfeed
