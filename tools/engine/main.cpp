// Stand-in for the AI engine (lib/Marrow): learns each channel's normal level from the agent's own
// feed rows and then reports every channel on "Marrow_Output" through the secure bus, the way the
// engine would, so that the alert module's thresholds and the data module's channel statistics
// work on live data. It also plays the outside writers of the thresholds keys (one per channel,
// {"ct": soft, "ft": hard}, written once a channel has learnt) and of "profile_key". The
// "metadata" and "historicalWorstEndpoints" keys are the trace service stand-in's.
//
// The first start ("-dynamic -train") is the engine's training run: there is nothing to train, so
// it idles. The live engine is the start with "-dynamic" alone.
//
// Settings (environment, for a short demo or a test):
//   VANTREL_STANDIN_ENGINE_LEARN_SECONDS     learning time per channel (60)
//   VANTREL_STANDIN_ENGINE_LEARN_VALUES      values a channel needs before it has learnt (50)
//   VANTREL_STANDIN_ENGINE_INTERVAL_SECONDS  seconds between two reports (5)
//   VANTREL_STANDIN_PROFILE_KEY              the "profile_key" value ("profile-0001")
//
// Threads: the feed reader [feedReader] adds the rows' values to the learner; the main thread
// closes an interval every few seconds and publishes. The learner's one lock is taken by both,
// never while publishing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "channel_learner.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/record.h"
#include "platform/redis_client.h"
#include "standins/standin_support.h"
#include "structs/feed.h"
#include "util/mutex.h"
#include "util/options.h"
#include "util/parse_text.h"
#include "util/task.h"

namespace {

using namespace vantrel;

// The AI engine's own switches: "-dynamic", and "-train" on the first start.
const options::BoolOption dynamicOption{"dynamic", false, "run the engine on live data"};
const options::BoolOption trainOption{"train", false, "build the models first"};

class StderrTaskLog final : public logging::TaskLog {
 public:
  void info(std::string_view line) override { print("", line); }
  void warning(std::string_view line) override { print("warning: ", line); }
  void error(std::string_view line) override { print("error: ", line); }

 private:
  static void print(std::string_view level, std::string_view line) {
    std::fprintf(stderr, "Marrow: %.*s%.*s\n", static_cast<int>(level.size()), level.data(),
                 static_cast<int>(line.size()), line.data());
  }
};

long setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  const auto parsed = text::parseInt64(value);
  return parsed && *parsed > 0 ? static_cast<long>(*parsed) : fallback;
}

struct SharedLearner {
  explicit SharedLearner(tools::LearnerSettings settings) : learner(settings) {}
  Mutex mutex;
  tools::ChannelLearner learner GUARDED_BY(mutex);
};

// One feed message's values. Transaction rows give their duration; metric-set rows their CPU
// shares and memory figures where the set had them.
void addFeedMessage(SharedLearner& shared, const platform::RedisMessage& message) {
  const auto now = tools::ChannelLearner::Clock::now();
  if (message.channel == "am_monitor_data") {
    structs::MQTTMsg<structs::MonitorFeed> feed;
    if (!json::decodeJson(feed, message.payload)) return;
    MutexLock lock(shared.mutex);
    for (const auto& row : feed.feed) {
      if (row.event != "TRANSACTION") continue;
      shared.learner.add(
          tools::transactionChannel(row.environment, row.service_name, row.transaction_name, row.location),
          static_cast<double>(row.duration), now);
    }
    return;
  }
  structs::MQTTMsg<structs::MetricsFeed> feed;
  if (!json::decodeJson(feed, message.payload)) return;
  MutexLock lock(shared.mutex);
  for (const auto& row : feed.feed) {
    const std::pair<const char*, double> metrics[] = {{"system.cpu.total.norm.pct", row.temp_1},
                                                      {"system.process.cpu.total.norm.pct", row.temp_2},
                                                      {"system.memory.total", row.temp_11}};
    for (const auto& [metric, value] : metrics) {
      if (value > 0)
        shared.learner.add(tools::metricChannel(row.environment, row.service_name, metric), value, now);
    }
  }
}

// A channel's values as the engine publishes them, and a thresholds key's value.
struct ChannelValues {
  double L = 0, R = 0, U = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("L", &ChannelValues::L), json::field("R", &ChannelValues::R),
                           json::field("U", &ChannelValues::U));
  }
};
struct Thresholds {
  double ct = 0, ft = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("ct", &Thresholds::ct), json::field("ft", &Thresholds::ft));
  }
};

// {"apm": {"<channel>": {"L", "R", "U"}}}: one group of every reported channel.
std::string marrowOutput(const std::vector<tools::ChannelReport>& reports) {
  std::map<std::string, std::map<std::string, ChannelValues>> groups;
  auto& group = groups["apm"];
  for (const auto& report : reports) group[report.name] = {report.lower, report.value, report.upper};
  return json::encodeJson(groups);
}

std::string thresholds(const tools::ChannelReport& report) {
  return json::encodeJson(Thresholds{report.soft, report.hard});
}

} // namespace

int main(int argc, char** argv) {
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "Marrow (stand-in for the AI engine): learns each channel's level from the feed rows and reports it on "
      "\"Marrow_Output\", with the thresholds keys");
  if (auto started = safe_redis::Intialization(); !started) { // parses the command line too
    std::fprintf(stderr, "Marrow: %s\n", started.error().message().c_str());
    return 1;
  }
  if (trainOption.value() || !dynamicOption.value()) standins::idleUntilKilled();

  const auto interval = std::chrono::seconds(setting("VANTREL_STANDIN_ENGINE_INTERVAL_SECONDS", 5));
  tools::LearnerSettings settings;
  settings.learning = std::chrono::seconds(setting("VANTREL_STANDIN_ENGINE_LEARN_SECONDS", 60));
  settings.learningValues = static_cast<std::size_t>(setting("VANTREL_STANDIN_ENGINE_LEARN_VALUES", 50));
  SharedLearner shared(settings);
  StderrTaskLog log;
  platform::RedisClient client(standins::redisAddress());
  const char* profileKey = std::getenv("VANTREL_STANDIN_PROFILE_KEY");

  auto reader = startTask("feedReader", log, [&shared](std::stop_token stop) {
    // Plain channels: the data module never enciphers its feed messages.
    platform::RedisSubscription subscription(standins::redisAddress(),
                                             {"am_monitor_data", "am_metrics_data"});
    while (!stop.stop_requested()) {
      auto message = subscription.receive();
      if (!message) {
        (void)pauseUnlessStopped(std::chrono::milliseconds(500), stop); // Redis not there (yet)
        continue;
      }
      addFeedMessage(shared, *message);
    }
  });

  bool profileStored = false;
  for (;;) {
    std::this_thread::sleep_for(interval);
    if (!profileStored) {
      profileStored = safe_redis::Set("profile_key", profileKey != nullptr ? profileKey : "profile-0001",
                                      std::chrono::milliseconds(0), safe_redis::Custom_encrypt, client)
                          .ok();
    }
    std::vector<tools::ChannelReport> reports;
    {
      MutexLock lock(shared.mutex);
      reports = shared.learner.closeInterval(tools::ChannelLearner::Clock::now());
    }
    if (reports.empty()) continue;
    for (const auto& report : reports) {
      if (!report.thresholdsNew) continue;
      if (auto stored = safe_redis::Set(report.name, thresholds(report), std::chrono::milliseconds(0),
                                        safe_redis::Custom_encrypt, client);
          !stored) {
        log.warning("thresholds of " + report.name + " not stored: " + stored.error().message());
      }
    }
    if (auto published =
            safe_redis::Publish("Marrow_Output", marrowOutput(reports), safe_redis::Custom_encrypt, client);
        !published) {
      log.warning("Marrow_Output not published: " + published.error().message());
    }
  }
}
