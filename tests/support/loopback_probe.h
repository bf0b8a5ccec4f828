#pragma once
// Asking a server on the loopback interface whether it is up, in its own words (Redis "PING",
// ZooKeeper "ruok"), without any client library.

#include <chrono>
#include <string_view>

namespace vantrel::testing {

// Sends `request` to 127.0.0.1:`port` and reads as many bytes as `reply` has; true when they are
// `reply`. Each step waits at most `timeout`.
bool loopbackAnswers(int port, std::string_view request, std::string_view reply,
                     std::chrono::milliseconds timeout);

} // namespace vantrel::testing
