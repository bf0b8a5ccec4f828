// feedinfo-standin: plays the cloud feed-info API on the loopback interface, for tests and for a
// local quick start. It expects the credentials the agent sends: "VANTREL_AM_SKELD_CLIENT_ID" and
// "VANTREL_AM_SKELD_CLIENT_SECRET" from the environment, or the agent's built-in defaults.
//
//   feedinfo-standin [--port N] [--device-id ID] [--profile-key KEY]
//                    [--monitoring-channel-def-id ID] [--channel-def-id ID]
//
// Prints "feedinfo-standin: listening on http://127.0.0.1:<port>" once it answers (port 0, the
// default, picks a free one) and runs until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "feedinfo/feed_info_defaults.h"
#include "feedinfo_standin_server.h"
#include "util/parse_text.h"

namespace {

std::string envOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

int usage(std::ostream& out, int status) {
  out << "feedinfo-standin: stand-in for the cloud feed-info API, which hands the agent its device id and "
         "channel definitions\n"
         "usage: feedinfo-standin [--port N] [--device-id ID] [--profile-key KEY]"
         " [--monitoring-channel-def-id ID] [--channel-def-id ID]\n";
  return status;
}

} // namespace

int main(int argc, char** argv) {
  using vantrel::tools::FeedInfoStandinOptions;
  FeedInfoStandinOptions options;
  options.clientId = envOr("VANTREL_AM_SKELD_CLIENT_ID", vantrel::feedinfo::kDefaultClientId);
  options.clientSecret = envOr("VANTREL_AM_SKELD_CLIENT_SECRET", vantrel::feedinfo::kDefaultClientSecret);
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "-h" || name == "--help") return usage(std::cout, 0);
    if (i + 1 >= argc) return usage(std::cerr, 2);
    const std::string value = argv[++i];
    if (name == "--port") {
      const auto port = vantrel::text::parseInt64(value);
      if (!port || *port < 0 || *port > 65535) return usage(std::cerr, 2);
      options.port = static_cast<int>(*port);
    } else if (name == "--device-id") {
      options.ids.deviceId = value;
    } else if (name == "--profile-key") {
      options.ids.profileKey = value;
    } else if (name == "--monitoring-channel-def-id") {
      options.ids.monitoringChannelDefId = value;
    } else if (name == "--channel-def-id") {
      options.ids.channelDefId = value;
    } else {
      return usage(std::cerr, 2);
    }
  }

  // Signals are taken by sigwait on this thread only; the server's threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  vantrel::tools::FeedInfoStandin standin(options);
  if (auto started = standin.start(); !started) {
    std::cerr << started.error().message() << "\n";
    return 1;
  }
  std::cout << "feedinfo-standin: listening on " << standin.baseUrl() << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  standin.stop();
  return 0;
}
