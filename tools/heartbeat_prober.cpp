// heartbeat-prober: stand-in for the watcher that tells the alert module when an application stops
// answering and when it answers again. It probes HTTP endpoints and publishes a "heartbeat"
// message through the secure bus on every change of state (enciphered unless
// "-crypto=OPENBUS_482"; the key comes from config/config.json, so run it from the agent's folder).
//
//   heartbeat-prober [-interval=5] [-timeout=2] [-failures=2] [-port=5005] TARGET...
//     TARGET  <environment>:<service>:<host>[:<service type>[:<platform>]]=<http or https URL>
//
// An answer with a status from 200 to 399 is a good probe; no answer within -timeout seconds, or
// any other status, a failed one. A target starts as up; after -failures failed probes in a row it
// is down ({"Active": false} published), and the first good probe after that makes it recovered
// ({"Active": true}). Each change is also printed as one line on standard output.
//
// Threads: one prober thread per target; they share only the Redis client (safe from any thread)
// and standard output (whole lines through logging::printToConsole).

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Logging_Core/console.h"
#include "SafeRedis_Core/safe_redis.h"
#include "json/writer.h"
#include "platform/http_client.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "util/options.h"
#include "util/parse_text.h"
#include "util/quote.h"

namespace {

using namespace vantrel;

const options::TextOption interval{"interval", "5", "seconds between two probes of a target"};
const options::TextOption timeout{"timeout", "2", "seconds a probe waits for an answer"};
const options::TextOption failures{"failures", "2", "failed probes in a row that make a target down"};
const options::TextOption port{"port", std::to_string(kBusPort), "Redis port on 127.0.0.1"};

struct Target {
  std::string environment;
  std::string service;
  std::string host;
  std::string serviceType;
  std::string platform;
  std::string url;

  std::string name() const { return environment + ":" + service + ":" + host; }
};

std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

Result<Target> parseTarget(std::string_view argument) {
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos) return Error("no \"=<URL>\"");
  const std::vector<std::string> names = splitAt(argument.substr(0, equals), ':');
  if (names.size() < 3 || names.size() > 5) return Error("want environment:service:host[:type[:platform]]");
  Target target;
  target.environment = names[0];
  target.service = names[1];
  target.host = names[2];
  if (names.size() > 3) target.serviceType = names[3];
  if (names.size() > 4) target.platform = names[4];
  target.url = std::string(argument.substr(equals + 1));
  if (!target.url.starts_with("http://") && !target.url.starts_with("https://"))
    return Error("the URL must start with http:// or https://");
  return target;
}

std::chrono::milliseconds secondsOption(const options::TextOption& option) {
  const auto value = text::parseDouble(option.value());
  if (!value || *value <= 0 || *value > 86400) {
    std::cerr << "heartbeat-prober: -" << option.name() << " needs a number of seconds, got "
              << text::quote(option.value()) << '\n';
    std::exit(2);
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(*value * 1000));
}

// {"Environment":…,"ServiceName":…,"ServiceType":…,"Hostname":…,"Platfrom":…,"Active":…}; the
// watcher's own spelling of "Platfrom".
std::string heartbeatMessage(const Target& target, bool active) {
  std::string out;
  json::JsonWriter writer(out);
  writer.beginObject();
  writer.key("Environment");
  writer.string(target.environment);
  writer.key("ServiceName");
  writer.string(target.service);
  writer.key("ServiceType");
  writer.string(target.serviceType);
  writer.key("Hostname");
  writer.string(target.host);
  writer.key("Platfrom");
  writer.string(target.platform);
  writer.key("Active");
  writer.boolean(active);
  writer.endObject();
  return out;
}

void say(const std::string& line) {
  (void)logging::printToConsole(line + "\n");
}

// Probes one target until the process ends.
void probe(const Target& target, platform::RedisClient& client, std::chrono::milliseconds every,
           std::chrono::milliseconds limit, std::int64_t failuresToDown) {
  bool down = false;
  std::int64_t failedInARow = 0;
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    const platform::HttpResponse answer = platform::httpGet(target.url, {}, limit);
    const bool good = answer.ok() && answer.status >= 200 && answer.status < 400;
    failedInARow = good ? 0 : failedInARow + 1;
    const bool change = down ? good : failedInARow == failuresToDown;
    if (change) {
      down = !good;
      const std::string why = good           ? "answers " + std::to_string(answer.status)
                              : answer.error ? answer.error->message()
                                             : "status " + std::to_string(answer.status);
      auto sent = safe_redis::Publish(kHeartbeatChannel, heartbeatMessage(target, good),
                                      safe_redis::Custom_encrypt, client);
      say((down ? "down " : "recovered ") + target.name() + " (" + why + ")" +
          (sent ? "" : "; not published: " + sent.error().message()));
    }
    std::this_thread::sleep_until(started + every);
  }
}

} // namespace

int main(int argc, char** argv) {
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "heartbeat-prober: stand-in for the application watcher; probes HTTP endpoints and reports down and "
      "recovered on \"heartbeat\"");
  const options::ParseOutcome parsed = options::registry().parse(options::commandLineArguments());
  if (parsed.status != options::ParseOutcome::Status::Ok || parsed.positional.empty()) {
    std::cerr
        << (parsed.message.empty() ? "" : parsed.message + "\n")
        << "heartbeat-prober: probes HTTP endpoints and reports on \"heartbeat\" when one goes down or "
           "recovers.\n"
           "usage: heartbeat-prober [options] <environment>:<service>:<host>[:<type>[:<platform>]]=<URL> "
           "...\n"
        << options::registry().usage("heartbeat-prober");
    return parsed.status == options::ParseOutcome::Status::Help ? 0 : 2;
  }
  std::vector<Target> targets;
  for (const std::string& argument : parsed.positional) {
    auto target = parseTarget(argument);
    if (!target) {
      std::cerr << "heartbeat-prober: target " << text::quote(argument) << ": " << target.error().message()
                << '\n';
      return 2;
    }
    targets.push_back(std::move(target).value());
  }
  const auto every = secondsOption(interval);
  const auto limit = secondsOption(timeout);
  const auto failuresToDown = text::parseInt64(failures.value());
  if (!failuresToDown || *failuresToDown < 1) {
    std::cerr << "heartbeat-prober: -failures needs a whole number from 1\n";
    return 2;
  }
  if (auto started = safe_redis::Intialization(); !started) {
    std::cerr << "heartbeat-prober: " << started.error().message() << '\n';
    return 1;
  }
  platform::RedisClientOptions address;
  address.port = static_cast<int>(text::parseInt64(port.value()).value_or(kBusPort));
  platform::RedisClient client(address);

  std::vector<std::jthread> probers;
  for (const Target& target : targets) {
    say("probing " + target.name() + " at " + target.url);
    probers.emplace_back([&, target] { probe(target, client, every, limit, *failuresToDown); });
  }
  return 0; // the probers run until the process is killed (the jthreads join for ever)
}
