// apm-loadgen: the raw-data side of the demo and of the data module's benchmark. It speaks the
// secure bus like the intake component (enciphered unless "-crypto=OPENBUS_482"), so it is run
// from the agent's directory, where config/config.json holds the API key.
//
//   apm-loadgen -mode=publish [-channel=StreamRawAMData] [-batch=50] [-mix=1:0:0] [-rate=0]
//               [-count=1000] [-pool=64] [-names=0] [-seed=1] [-pipeline=16] [-port=5005]
//               [-failed=0] [-trace-delay=0]
//       Publishes `count` stream envelopes of `batch` records each, drawn from a pool of `pool`
//       distinct messages with the kinds in the proportions of `mix` (transactions:spans:metric
//       sets), at `rate` messages per second (0: as fast as the bus takes them). With `names`, the
//       transactions take that many distinct names (those that -mode=release asks for).
//       With -failed=P, P percent of the transactions answer 500 and each gets its error record on
//       "FailedTransactionAlert"; every message is then generated anew (no pool), so that each
//       failure is a transaction of its own. With -trace-delay=S a failed transaction leaves its
//       batch and follows its error record S seconds later, in a batch of its own: the trace
//       service learns of it only then, as when an agent reports the error before the request ends.
//   apm-loadgen -mode=release [-names=1] [-metricset] [-rate=0] [-count=1000]
//       Publishes `count` release requests on "ReleaseData" at `rate` per second, cycling through
//       the first `names` transaction names and, with -metricset, the metric sets; prints the
//       wall-clock time of the first and the last request.
//   apm-loadgen -mode=relay [-channel=StreamRawAMData] [-to=RelayOut]
//       The pass-through reference: takes every message of `channel` through the secure bus and
//       republishes it unchanged, plain, on `to`.
//   apm-loadgen -mode=count [-channel=am_monitor_data] [-expect=N] [-idle=10] [-rows | -records]
//       Counts the plain messages of `channel` (with -rows also the rows of their "feed", with
//       -records the records of stream envelopes as on "RawAMData") until `expect` are seen or
//       nothing came for `idle` seconds; prints one summary line with the wall-clock times of the
//       first and the last message.

#include <malloc.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "apm_load/raw_batches.h"
#include "json/writer.h"
#include "shared_constants.h"
#include "util/options.h"
#include "util/parse_text.h"
#include "util/quote.h"
#include "util/time_text.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

const options::TextOption mode{"mode", "publish", "publish, release, relay or count"};
const options::TextOption channel{"channel", "", "channel to publish on or read from"};
const options::TextOption relayTo{"to", "RelayOut", "relay: channel to republish on"};
const options::TextOption port{"port", std::to_string(kBusPort), "Redis port on 127.0.0.1"};
const options::TextOption batch{"batch", "50", "publish: records per message"};
const options::TextOption mix{"mix", "1:0:0", "publish: weights transactions:spans:metricsets"};
const options::TextOption rate{"rate", "0", "publish, release: messages per second (0: unpaced)"};
const options::TextOption count{"count", "1000", "publish, release: messages to send"};
const options::TextOption pool{"pool", "64", "publish: distinct messages to cycle through"};
const options::TextOption names{"names", "0",
                                "publish: distinct transaction names (0: the generator's own); "
                                "release: names to cycle through"};
const options::BoolOption releaseMetricsets{"metricset", false, "release: also release the metric sets"};
const options::TextOption seed{"seed", "1", "publish: generator seed"};
const options::TextOption failedPercent{
    "failed", "0", "publish: percent of transactions that answer 500, each with an error record"};
const options::TextOption traceDelay{
    "trace-delay", "0", "publish: seconds by which a failed transaction follows its error record"};
const options::TextOption pipelineDepth{"pipeline", "16",
                                        "publish, release: messages per round trip when behind"};
const options::TextOption expect{
    "expect", "0", "count: stop after this many (messages, rows with -rows, records with -records)"};
const options::TextOption idle{"idle", "10", "count: stop after this many seconds without a message"};
const options::BoolOption countRows{"rows", false, "count: count the rows of each feed message"};
const options::BoolOption countRecords{"records", false, "count: count the records of each stream envelope"};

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

std::int64_t wallMicros() {
  return text::toUnixMicros(std::chrono::system_clock::now());
}

// The wire form of a publication: enciphered name and payload unless the bus runs plain.
std::string wire(std::string_view text) {
  if (safe_redis::busState().cryptoOff) return std::string(text);
  return safe_redis::Custom_encrypt(safe_redis::busKey(), text);
}

struct PacedRun {
  std::int64_t sent = 0;
  double seconds = 0;
  std::int64_t firstSentMicros = 0; // wall clock before the first round trip
  std::int64_t lastSentMicros = 0;  // and before the last
};

// The commands that publish message `index` (one or more PUBLISH commands).
using CommandSource =
    std::function<void(std::int64_t index, std::vector<std::vector<std::string>>& commands)>;

// Publishes messages 0 to `total` - 1 of `commandsFor` at -rate messages per second (0: as fast
// as the bus takes them), with at most -pipeline messages per round trip.
Result<PacedRun> publishPaced(platform::RedisClient& client, std::int64_t total,
                              const CommandSource& commandsFor) {
  const std::int64_t perSecond = number(rate);
  const auto depth = static_cast<std::size_t>(std::max<std::int64_t>(1, number(pipelineDepth)));
  PacedRun run;
  const Clock::time_point start = Clock::now();
  std::vector<std::vector<std::string>> commands;
  while (run.sent < total) {
    // Everything that is due goes out in one round trip (at most `depth` messages).
    std::int64_t due = total - run.sent;
    if (perSecond > 0) {
      const auto dueBy = static_cast<std::int64_t>(secondsSince(start) * static_cast<double>(perSecond)) + 1;
      due = std::min(due, dueBy - run.sent);
      if (due <= 0) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        static_cast<double>(run.sent) / static_cast<double>(perSecond))));
        continue;
      }
    }
    due = std::min<std::int64_t>(due, static_cast<std::int64_t>(depth));
    commands.clear();
    for (std::int64_t i = 0; i < due; ++i) commandsFor(run.sent + i, commands);
    run.lastSentMicros = wallMicros();
    if (run.sent == 0) run.firstSentMicros = run.lastSentMicros;
    auto replies = client.pipeline(commands);
    if (!replies) return std::move(replies).error();
    run.sent += due;
  }
  run.seconds = secondsSince(start);
  return run;
}

// Publishes `messages` in turn, `total` in all.
Result<PacedRun> publishCycling(platform::RedisClient& client, const std::string& wireChannel,
                                const std::vector<std::string>& messages, std::int64_t total) {
  return publishPaced(
      client, total, [&](std::int64_t index, std::vector<std::vector<std::string>>& commands) {
        commands.push_back(
            {"PUBLISH", wireChannel, messages[static_cast<std::size_t>(index) % messages.size()]});
      });
}

// Messages generated as they go out, with failed transactions and their error records; failed
// transactions that follow later wait in `withheld` until their time.
class FailingTraffic {
 public:
  FailingTraffic(tools::RawBatchGenerator& generator, const tools::LoadMix& loadMix, std::string wireChannel,
                 double percentFailed, std::chrono::seconds delay)
      : generator_(generator), mix_(loadMix), wireChannel_(std::move(wireChannel)), delay_(delay) {
    generator_.setFailures(percentFailed, delay > std::chrono::seconds(0));
  }

  void commandsFor(std::vector<std::vector<std::string>>& commands) {
    appendDue(commands, Clock::now());
    const tools::BatchKind kind = generator_.nextKind(mix_);
    ++perKind[static_cast<std::size_t>(kind)];
    commands.push_back({"PUBLISH", wireChannel_, wire(generator_.envelope(kind))});
    const auto due = Clock::now() + delay_;
    for (tools::FailedTransaction& failure : generator_.takeFailures()) {
      ++failed;
      commands.push_back({"PUBLISH", errorChannel_, wire(failure.errorRecord)});
      if (delay_ > std::chrono::seconds(0)) withheld_.push_back({due, std::move(failure)});
    }
  }

  // Publishes the withheld transactions as they fall due, until none is left.
  Result<void> drain(platform::RedisClient& client) {
    std::vector<std::vector<std::string>> commands;
    while (!withheld_.empty()) {
      std::this_thread::sleep_until(withheld_.front().due);
      commands.clear();
      appendDue(commands, Clock::now());
      if (auto replies = client.pipeline(commands); !replies) return std::move(replies).error();
    }
    return success();
  }

  std::int64_t perKind[3] = {0, 0, 0}; // batches of each kind, in the order of BatchKind
  std::int64_t failed = 0;
  std::int64_t withheldSent = 0; // failed transactions sent on their own

 private:
  struct Withheld {
    Clock::time_point due;
    tools::FailedTransaction failure;
  };

  // One batch per service of the withheld transactions due by `now`.
  void appendDue(std::vector<std::vector<std::string>>& commands, Clock::time_point now) {
    std::map<std::size_t, std::vector<std::string>> byService;
    while (!withheld_.empty() && withheld_.front().due <= now) {
      byService[withheld_.front().failure.service].push_back(std::move(withheld_.front().failure.record));
      withheld_.pop_front();
      ++withheldSent;
    }
    for (const auto& [service, records] : byService)
      commands.push_back({"PUBLISH", wireChannel_, wire(generator_.transactionEnvelope(service, records))});
  }

  tools::RawBatchGenerator& generator_;
  tools::LoadMix mix_;
  std::string wireChannel_;
  std::string errorChannel_ = wire(kFailedTransactionChannel);
  std::chrono::seconds delay_;
  std::deque<Withheld> withheld_;
};

int publishFailing(tools::RawBatchGenerator& generator, const std::string& target,
                   const tools::LoadMix& loadMix) {
  const auto percent = text::parseDouble(failedPercent.value());
  if (!percent || *percent < 0 || *percent > 100) {
    std::cerr << "apm-loadgen: -failed needs a percentage from 0 to 100, got "
              << text::quote(failedPercent.value()) << '\n';
    return 2;
  }
  FailingTraffic traffic(generator, loadMix, wire(target), *percent,
                         std::chrono::seconds(number(traceDelay)));
  platform::RedisClient client(redisOptions());
  Result<PacedRun> run = publishPaced(
      client, number(count),
      [&](std::int64_t, std::vector<std::vector<std::string>>& commands) { traffic.commandsFor(commands); });
  Result<void> drained = run ? traffic.drain(client) : success();
  if (!run || !drained) {
    std::cerr << "apm-loadgen: publish failed: " << (run ? drained.error() : run.error()).message() << '\n';
    return 1;
  }
  const std::int64_t size = number(batch);
  std::printf(
      "published messages=%lld transactions=%lld spans=%lld metricsets=%lld failed=%lld "
      "withheld=%lld seconds=%.3f enciphered=%s first_sent_us=%lld last_sent_us=%lld\n",
      static_cast<long long>(run->sent), static_cast<long long>(traffic.perKind[0] * size),
      static_cast<long long>(traffic.perKind[1] * size), static_cast<long long>(traffic.perKind[2] * size),
      static_cast<long long>(traffic.failed), static_cast<long long>(traffic.withheldSent), run->seconds,
      safe_redis::busState().cryptoOff ? "no" : "yes", static_cast<long long>(run->firstSentMicros),
      static_cast<long long>(wallMicros()));
  return 0;
}

int publish() {
  const std::string target = channel.value().empty() ? "StreamRawAMData" : channel.value();
  const auto loadMix = tools::parseLoadMix(mix.value());
  if (!loadMix) {
    std::cerr << "apm-loadgen: -mix needs T:S:M weights\n";
    return 2;
  }
  const auto nameCount = static_cast<std::size_t>(number(names));
  if (nameCount > tools::RawBatchGenerator::kMaxNames) {
    std::cerr << "apm-loadgen: -names takes at most " << tools::RawBatchGenerator::kMaxNames << '\n';
    return 2;
  }
  tools::RawBatchGenerator generator(static_cast<std::uint64_t>(number(seed)),
                                     static_cast<std::size_t>(number(batch)), nameCount);
  if (failedPercent.value() != "0") return publishFailing(generator, target, *loadMix);
  // Enciphered once: the bus cipher has no chaining, so a message always enciphers the same way.
  std::vector<std::string> messages;
  std::vector<tools::BatchKind> kinds;
  std::size_t payloadBytes = 0;
  for (std::int64_t i = 0; i < std::max<std::int64_t>(1, number(pool)); ++i) {
    kinds.push_back(generator.nextKind(*loadMix));
    const std::string envelope = generator.envelope(kinds.back());
    payloadBytes += envelope.size();
    messages.push_back(wire(envelope));
  }

  platform::RedisClient client(redisOptions());
  Result<PacedRun> run = publishCycling(client, wire(target), messages, number(count));
  if (!run) {
    std::cerr << "apm-loadgen: publish failed: " << run.error().message() << '\n';
    return 1;
  }
  // Records sent of each kind, in the order of BatchKind.
  std::int64_t perKind[3] = {0, 0, 0};
  for (std::int64_t i = 0; i < run->sent; ++i) {
    perKind[static_cast<std::size_t>(kinds[static_cast<std::size_t>(i) % kinds.size()])] += number(batch);
  }
  const std::int64_t records = run->sent * number(batch);
  std::printf(
      "published messages=%lld records=%lld transactions=%lld spans=%lld metricsets=%lld seconds=%.3f "
      "messages_per_s=%.0f records_per_s=%.0f avg_message_bytes=%zu enciphered=%s first_sent_us=%lld "
      "last_sent_us=%lld\n",
      static_cast<long long>(run->sent), static_cast<long long>(records), static_cast<long long>(perKind[0]),
      static_cast<long long>(perKind[1]), static_cast<long long>(perKind[2]), run->seconds,
      static_cast<double>(run->sent) / run->seconds, static_cast<double>(records) / run->seconds,
      payloadBytes / messages.size(), safe_redis::busState().cryptoOff ? "no" : "yes",
      static_cast<long long>(run->firstSentMicros), static_cast<long long>(run->lastSentMicros));
  return 0;
}

// {"data_type":"transaction","data_name":"GET /api/cart"}
std::string releaseRequest(std::string_view dataType, std::string_view dataName) {
  std::string out;
  json::JsonWriter writer(out);
  writer.beginObject();
  writer.key("data_type");
  writer.string(dataType);
  writer.key("data_name");
  writer.string(dataName);
  writer.endObject();
  return out;
}

int release() {
  const auto nameCount = static_cast<std::size_t>(number(names));
  if (nameCount > tools::RawBatchGenerator::kMaxNames) {
    std::cerr << "apm-loadgen: -names takes at most " << tools::RawBatchGenerator::kMaxNames << '\n';
    return 2;
  }
  std::vector<std::string> requests;
  for (std::size_t i = 0; i < nameCount; ++i) {
    requests.push_back(wire(releaseRequest("transaction", tools::RawBatchGenerator::transactionName(i))));
  }
  if (releaseMetricsets.value()) requests.push_back(wire(releaseRequest("metricset", "")));
  if (requests.empty()) {
    std::cerr << "apm-loadgen: -mode=release needs -names or -metricset\n";
    return 2;
  }
  platform::RedisClient client(redisOptions());
  Result<PacedRun> run =
      publishCycling(client, wire(APPLICATION_MONITORING_RELEASE_DATA_REDIS_TOPIC), requests, number(count));
  if (!run) {
    std::cerr << "apm-loadgen: release failed: " << run.error().message() << '\n';
    return 1;
  }
  std::printf("released requests=%lld seconds=%.3f enciphered=%s first_sent_us=%lld last_sent_us=%lld\n",
              static_cast<long long>(run->sent), run->seconds,
              safe_redis::busState().cryptoOff ? "no" : "yes", static_cast<long long>(run->firstSentMicros),
              static_cast<long long>(run->lastSentMicros));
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
  std::int64_t records = 0;
  std::int64_t bytes = 0;
  Clock::time_point first{};
  Clock::time_point last{};
  std::int64_t firstMicros = 0;
  std::int64_t lastMicros = 0;
  simdjson::dom::parser parser;
  simdjson::dom::parser innerParser; // the envelope's inner document, while the outer one is in use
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
    lastMicros = wallMicros();
    if (messages == 0) {
      first = now;
      firstMicros = lastMicros;
    }
    last = now;
    ++messages;
    bytes += static_cast<std::int64_t>(message->payload.size());
    if (countRows.value()) {
      simdjson::dom::element feed;
      if (parser.parse(message->payload).at_key("feed").get(feed) == simdjson::SUCCESS && feed.is_array()) {
        rows += static_cast<std::int64_t>(feed.get_array().size());
      }
    }
    if (countRecords.value()) {
      std::string_view inner;
      simdjson::dom::array items;
      if (parser.parse(message->payload).at_key("Data").get(inner) == simdjson::SUCCESS &&
          innerParser.parse(inner).at_pointer("/data/data").get(items) == simdjson::SUCCESS) {
        records += static_cast<std::int64_t>(items.size());
      }
    }
    const std::int64_t seen = countRows.value() ? rows : countRecords.value() ? records : messages;
    if (wanted > 0 && seen >= wanted) break;
  }
  watchdog.request_stop();
  const double seconds = std::chrono::duration<double>(last - first).count();
  std::printf(
      "counted messages=%lld rows=%lld records=%lld bytes=%lld seconds=%.3f messages_per_s=%.0f "
      "rows_per_s=%.0f "
      "first_us=%lld last_us=%lld\n",
      static_cast<long long>(messages), static_cast<long long>(rows), static_cast<long long>(records),
      static_cast<long long>(bytes), seconds, seconds > 0 ? static_cast<double>(messages) / seconds : 0.0,
      seconds > 0 ? static_cast<double>(rows) / seconds : 0.0, static_cast<long long>(firstMicros),
      static_cast<long long>(lastMicros));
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
  if (mode.value() == "release") return release();
  if (mode.value() == "relay") return relay();
  std::cerr << "apm-loadgen: unknown -mode " << text::quote(mode.value()) << '\n';
  return 2;
}
