// apm-loadgen: the raw-data side of the demo and of the data module's benchmark. It speaks the
// secure bus like the intake component (enciphered unless "-crypto=OPENBUS_482"), so it is run
// from the agent's directory, where config/config.json holds the API key.
//
//   apm-loadgen -mode=publish [-channel=StreamRawAMData] [-batch=50] [-mix=1:0:0] [-rate=0]
//               [-count=1000] [-pool=64] [-seed=1] [-pipeline=16] [-port=5005]
//       Publishes `count` stream envelopes of `batch` records each, drawn from a pool of `pool`
//       distinct messages with the kinds weighted by `mix` (transactions:spans:metric sets), at
//       `rate` messages per second (0: as fast as the bus takes them).
//   apm-loadgen -mode=relay [-channel=StreamRawAMData] [-to=RelayOut]
//       The pass-through reference: takes every message of `channel` through the secure bus and
//       republishes it unchanged, plain, on `to`.
//   apm-loadgen -mode=count [-channel=am_monitor_data] [-expect=N] [-idle=10] [-rows]
//       Counts the plain messages of `channel` (and with -rows the rows of their "feed") until
//       `expect` are seen or nothing came for `idle` seconds; prints one summary line.

#include <malloc.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "apm_load/raw_batches.h"
#include "shared_constants.h"
#include "util/options.h"
#include "util/parse_text.h"
#include "util/quote.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

const options::TextOption mode{"mode", "publish", "publish, relay or count"};
const options::TextOption channel{"channel", "", "channel to publish on or read from"};
const options::TextOption relayTo{"to", "RelayOut", "relay: channel to republish on"};
const options::TextOption port{"port", std::to_string(kBusPort), "Redis port on 127.0.0.1"};
const options::TextOption batch{"batch", "50", "publish: records per message"};
const options::TextOption mix{"mix", "1:0:0", "publish: weights transactions:spans:metricsets"};
const options::TextOption rate{"rate", "0", "publish: messages per second (0: unpaced)"};
const options::TextOption count{"count", "1000", "publish: messages to send"};
const options::TextOption pool{"pool", "64", "publish: distinct messages to cycle through"};
const options::TextOption seed{"seed", "1", "publish: generator seed"};
const options::TextOption pipelineDepth{"pipeline", "16", "publish: messages per round trip when behind"};
const options::TextOption expect{"expect", "0", "count: stop after this many (messages, or rows with -rows)"};
const options::TextOption idle{"idle", "10", "count: stop after this many seconds without a message"};
const options::BoolOption countRows{"rows", false, "count: count the rows of each feed message"};

std::int64_t number(const options::TextOption& option) {
  const auto value = text::parseInt64(option.value());
  if (!value || *value < 0) {
    std::cerr << "apm-loadgen: -" << option.name() << " needs a whole number, got "
              << text::quote(option.value()) << '\n';
    std::exit(2);
  }
  return *value;
}

platform::RedisClientOptions redisOptions() {
  platform::RedisClientOptions options;
  options.port = static_cast<int>(number(port));
  return options;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The wire form of a publication: enciphered name and payload unless the bus runs plain.
std::string wire(std::string_view text) {
  if (safe_redis::busState().cryptoOff) return std::string(text);
  return safe_redis::Custom_encrypt(safe_redis::busKey(), text);
}

int publish() {
  const std::string target = channel.value().empty() ? "StreamRawAMData" : channel.value();
  const auto loadMix = tools::parseLoadMix(mix.value());
  if (!loadMix) {
    std::cerr << "apm-loadgen: -mix needs T:S:M weights\n";
    return 2;
  }
  tools::RawBatchGenerator generator(static_cast<std::uint64_t>(number(seed)),
                                     static_cast<std::size_t>(number(batch)));
  // Enciphered once: the bus cipher has no chaining, so a message always enciphers the same way.
  std::vector<std::string> messages;
  std::size_t payloadBytes = 0;
  for (std::int64_t i = 0; i < std::max<std::int64_t>(1, number(pool)); ++i) {
    const std::string envelope = generator.envelope(generator.nextKind(*loadMix));
    payloadBytes += envelope.size();
    messages.push_back(wire(envelope));
  }
  const std::string wireChannel = wire(target);

  platform::RedisClient client(redisOptions());
  const std::int64_t total = number(count);
  const std::int64_t perSecond = number(rate);
  const auto depth = static_cast<std::size_t>(std::max<std::int64_t>(1, number(pipelineDepth)));
  const Clock::time_point start = Clock::now();
  std::int64_t sent = 0;
  std::vector<std::vector<std::string>> commands;
  while (sent < total) {
    // Everything that is due goes out in one round trip (at most `depth` messages).
    std::int64_t due = total - sent;
    if (perSecond > 0) {
      const auto dueBy = static_cast<std::int64_t>(secondsSince(start) * static_cast<double>(perSecond)) + 1;
      due = std::min(due, dueBy - sent);
      if (due <= 0) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        static_cast<double>(sent) / static_cast<double>(perSecond))));
        continue;
      }
    }
    due = std::min<std::int64_t>(due, static_cast<std::int64_t>(depth));
    commands.clear();
    for (std::int64_t i = 0; i < due; ++i) {
      commands.push_back(
          {"PUBLISH", wireChannel, messages[static_cast<std::size_t>(sent + i) % messages.size()]});
    }
    auto replies = client.pipeline(commands);
    if (!replies) {
      std::cerr << "apm-loadgen: publish failed: " << replies.error().message() << '\n';
      return 1;
    }
    sent += due;
  }
  const double seconds = secondsSince(start);
  std::printf(
      "published messages=%lld records=%lld seconds=%.3f messages_per_s=%.0f records_per_s=%.0f "
      "avg_message_bytes=%zu enciphered=%s\n",
      static_cast<long long>(sent), static_cast<long long>(sent * number(batch)), seconds,
      static_cast<double>(sent) / seconds, static_cast<double>(sent * number(batch)) / seconds,
      payloadBytes / messages.size(), safe_redis::busState().cryptoOff ? "no" : "yes");
  return 0;
}

int relay() {
  const std::string source = channel.value().empty() ? "StreamRawAMData" : channel.value();
  platform::RedisClient client(redisOptions());
  safe_redis::BusSubscription subscription;
  safe_redis::Subscribe(source, client, subscription);
  std::fprintf(stderr, "apm-loadgen: relaying %s to %s\n", source.c_str(), relayTo.value().c_str());
  for (;;) {
    Result<std::string> message = safe_redis::Subscriber(safe_redis::Custom_decrypt, subscription);
    if (!message) {
      std::cerr << "apm-loadgen: receive failed: " << message.error().message() << '\n';
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (auto sent = safe_redis::Publish_UnSafe(client, relayTo.value(), *message); !sent) {
      std::cerr << "apm-loadgen: publish failed: " << sent.error().message() << '\n';
    }
  }
}

int countMessages() {
  const std::string source = channel.value().empty() ? "am_monitor_data" : channel.value();
  platform::RedisSubscription subscription(redisOptions(), {source});
  const std::int64_t wanted = number(expect);
  const auto idleLimit = std::chrono::seconds(number(idle));
  std::int64_t messages = 0;
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  Clock::time_point first{};
  Clock::time_point last{};
  simdjson::dom::parser parser;
  std::atomic<Clock::rep> lastSeen{Clock::now().time_since_epoch().count()};
  // Ends the wait once the channel has been quiet for `idle` seconds.
  std::jthread watchdog([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (Clock::now() - Clock::time_point(Clock::duration(lastSeen.load())) > idleLimit)
        subscription.close();
    }
  });
  std::fprintf(stderr, "apm-loadgen: counting %s\n", source.c_str());
  for (;;) {
    Result<platform::RedisMessage> message = subscription.receive();
    if (!message) break;
    const Clock::time_point now = Clock::now();
    lastSeen = now.time_since_epoch().count();
    if (messages == 0) first = now;
    last = now;
    ++messages;
    bytes += static_cast<std::int64_t>(message->payload.size());
    if (countRows.value()) {
      simdjson::dom::element feed;
      if (parser.parse(message->payload).at_key("feed").get(feed) == simdjson::SUCCESS && feed.is_array()) {
        rows += static_cast<std::int64_t>(feed.get_array().size());
      }
    }
    if (wanted > 0 && (countRows.value() ? rows : messages) >= wanted) break;
  }
  watchdog.request_stop();
  const double seconds = std::chrono::duration<double>(last - first).count();
  std::printf("counted messages=%lld rows=%lld bytes=%lld seconds=%.3f messages_per_s=%.0f rows_per_s=%.0f\n",
              static_cast<long long>(messages), static_cast<long long>(rows), static_cast<long long>(bytes),
              seconds, seconds > 0 ? static_cast<double>(messages) / seconds : 0.0,
              seconds > 0 ? static_cast<double>(rows) / seconds : 0.0);
  std::fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // The same heap settings as the data module, so that the reference relay is not held up by
  // handing its message buffers back to the system after every message.
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  options::setCommandLine(argc, argv);
  options::parseCommandLineOrExit();
  if (mode.value() == "count") return countMessages(); // plain channels: no bus key needed
  if (Result<void> started = safe_redis::Intialization(); !started) {
    std::cerr << "apm-loadgen: " << started.error().message() << '\n';
    return 1;
  }
  if (mode.value() == "publish") return publish();
  if (mode.value() == "relay") return relay();
  std::cerr << "apm-loadgen: unknown -mode " << text::quote(mode.value()) << '\n';
  return 2;
}
