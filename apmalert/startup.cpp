/*
 * Brings the module up in two steps that hand over through process-wide stores. Initialize
 * prepares logging and the bus, reads the configuration files and the environment, and fills the
 * stores. Start then reads the stores, builds one RunningTasks object that wires bus, flow,
 * monitor and subscriptions together, and launches the long-running tasks. The tasks hold
 * references into that object and pass work on through queues, so it must be complete before the
 * first thread starts and outlive them all.
 */
#include "startup.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "Configuration_Core/configuration.h"
#include "Logging_Core/logger.h"
#include "Logging_Core/task_log.h"
#include "SafeRedis_Core/bus_init.h"
#include "SafeRedis_Core/message_limit.h"
#include "ai_intake.h"
#include "alert_constants.h"
#include "alert_dispatch.h"
#include "clock.h"
#include "dispatch/alert_flow.h"
#include "dispatch/module_dispatch.h"
#include "failed/failed_transactions.h"
#include "failed/retry_scheduler.h"
#include "heartbeatModule/heartbeat.h"
#include "module_state.h"
#include "redis_alert_bus.h"
#include "settings.h"
#include "threshold_monitor.h"
#include "util/options.h"
#include "util/task.h"
#include "util/value_text.h"

namespace vantrel::apmalert {
namespace {

// Read once at start-up: extra certificates trusted for the SMTP server.
std::string smtpCaFile() {
  const char* value = std::getenv(std::string(kSmtpCaFileVariable).c_str());
  // An unset variable becomes the empty text, because a std::string must not be built from a null
  // pointer.
  return value != nullptr ? value : "";
}

// Everything the tasks use lives as long as the process.
struct RunningTasks {
  // Both pointers must be non-null, since the initialisers dereference them. The monitor's
  // settings are loaded from their stores here, so the stores must be filled first.
  explicit RunningTasks(std::shared_ptr<platform::RedisClient> redisClient,
                        std::shared_ptr<DataStates> states)
      : client(std::move(redisClient)),
        dataStateMap(std::move(states)),
        bus(*client, log),
        feedInfo(*client),
        flow(
            bus, log, TYPE_STORE, feedInfo,
            [caFile = smtpCaFile()] { return moduleDispatchSettings(caFile); }, clock),
        dispatcher(bus, log, &flow),
        monitor(*dataStateMap, bus, dispatcher, clock, log,
                MonitorSettings{ALERT_MODIFIER_MULTIPLIER.loadOr(), OBSERVATION_WINDOW_MINUTES.loadOr(),
                                REMINDER_INTERVAL_MINUTES.loadOr()}),
        marrowSubscription(*client, std::string(REDIS_MARROW_OUTPUT_TOPIC)),
        heartbeatSubscription(*client, std::string(kHeartbeatChannel)),
        heartbeats(flow, bus, APM_TYPE_COUNTER, log),
        errorSubscription(*client, std::string(kFailedTransactionChannel)),
        failedTransactions(flow, dispatcher, bus, RetryErrorsQueue, log),
        retries(RetryErrorsQueue, failedTransactions, clock, log) {}

  // Members are initialised in declaration order, whatever the initialiser list says. The log,
  // clock, client and state map therefore stay above the members built from them: moving `bus`
  // above `client` would dereference a pointer that does not exist yet.
  logging::ModuleTaskLog log;
  SystemClock clock;
  std::shared_ptr<platform::RedisClient> client;
  std::shared_ptr<DataStates> dataStateMap;
  RedisAlertBus bus;
  ModuleFeedInfo feedInfo;
  AlertFlow flow;
  AlertDispatcher dispatcher;
  ThresholdMonitor monitor;
  BusMessageSubscription marrowSubscription;
  BusMessageSubscription heartbeatSubscription;
  HeartbeatAlerts heartbeats;
  BusMessageSubscription errorSubscription;
  FailedTransactionAlerts failedTransactions;
  RetryService retries;
  // The constructor leaves the threads empty; Start fills them once the whole object is built, so
  // no task meets an unfinished member.
  std::jthread intake;
  std::jthread monitoring;
  std::jthread heartbeat;
  std::jthread errorIntake;
  std::jthread errorProcessing;
  std::jthread retryScheduler;
};

// Set once by Start and never freed: the tasks run until the process is killed, and destroying
// their threads at exit would wait for tasks that never end.
RunningTasks* runningTasks = nullptr;

} // namespace

// The first warning goes out at once, before any sleep. Because this never returns, Initialize
// gets past a read only when it succeeded.
void loopOnFail(std::string_view message) {
  for (;;) {
    logging::WarningLogger.write(message);
    std::this_thread::sleep_for(std::chrono::seconds(60));
  }
}

void Initialize() {
  options::parseCommandLineOrExit();
  logging::Intialization(kLogFileName, kLogMaxSizeMb, kLogMaxBackups);
  // Logging is already open at this point, so the reason can be written before the process ends.
  if (auto bus = safe_redis::Intialization(); !bus) {
    logging::ErrorLogger.write(bus.error().message());
    std::exit(EXIT_FAILURE);
  }
  logging::InfoLogger.write(kInitializingLog);

  if (auto read = config::Read_config_file(config::Configuration, "config.json"); !read) {
    loopOnFail(std::string(kConfigReadError) + read.error().message());
  }
  if (auto read = config::Read_apmconfig_file(config::ApmConfiguration, "apm-config.json"); !read) {
    loopOnFail(std::string(kApmConfigReadError) + read.error().message());
  }

  // Before any subscription receives: larger messages are refused with a warning line.
  std::string limitWarning;
  const std::size_t maxMessageBytes = safe_redis::maxMessageBytesFromEnvironment(&limitWarning);
  if (!limitWarning.empty()) logging::WarningLogger.write(limitWarning);
  safe_redis::setIncomingMessageLimit(
      {maxMessageBytes, [](std::string_view line) { logging::WarningLogger.write(line); }});

  LoadedSettings loaded = loadAlertSettings();
  for (const std::string& warning : loaded.warnings) logging::WarningLogger.write(warning);
  const AlertSettings& settings = loaded.settings;

  MAIN_CONFIG.store(config::Configuration);
  APM_CONFIG.store(config::ApmConfiguration);
  ALERT_MODIFIER_MULTIPLIER.store(settings.alertModifier);
  OBSERVATION_WINDOW_MINUTES.store(settings.observationWindowMinutes);
  ALERT_LEVELS.store(settings.alertLevels);
  REMINDER_INTERVAL_MINUTES.store(settings.reminderIntervalMinutes);
  platform::RedisClientOptions redis;
  redis.host = std::string(kBusHost);
  redis.port = kBusPort;
  REDIS_CLIENT.store(std::make_shared<platform::RedisClient>(redis));
  APM_TYPE_COUNTER.store(0);
  EMAIL_ICONS_BASE_URL.store(settings.emailIconsBaseUrl);
  // Start takes a filled `dataStates` as the sign that Initialize has run, so it is stored after
  // the client and the settings that Start also needs.
  dataStates.store(std::make_shared<DataStates>());
  logging::InfoLogger.write(
      "Intialized alert module with following values: alert modifier (" + text::toV(settings.alertModifier) +
      ") , observation window (" + text::toV(settings.observationWindowMinutes) + ") , alert level (" +
      text::toV(settings.alertLevels) + ") , reminder (" + text::toV(settings.reminderIntervalMinutes) + ")");
}

Result<void> Start() {
  auto states = dataStates.loadOr();
  if (!states) return Error(std::string(kNotInitialized));
  logging::InfoLogger.write(kStartingLog);

  // The constructor dereferences the client; the check above covers it too, because Initialize
  // stores the client before the states.
  runningTasks = new RunningTasks(REDIS_CLIENT.loadOr(), std::move(states));
  RunningTasks& tasks = *runningTasks;
  // Capturing `tasks` by reference outlives this function safely only because the object is on the
  // heap and never freed.
  tasks.intake = startTask("intake", tasks.log, [&tasks](std::stop_token stop) {
    subscribeMarrowOuput(tasks.marrowSubscription, AiIngestionQueue, tasks.clock, tasks.log, std::move(stop));
  });
  // Records that arrive before this consumer runs wait in AiIngestionQueue; a full queue holds the
  // intake back instead of dropping them.
  tasks.monitoring = startTask("monitoring", tasks.log,
                               [&tasks] { processQueue(AiIngestionQueue, tasks.monitor, tasks.log); });

  tasks.heartbeat = startTask("heartbeat", tasks.log, [&tasks](std::stop_token stop) {
    runHeartbeatNotificationSubscriber(tasks.heartbeatSubscription, tasks.heartbeats, tasks.clock, tasks.log,
                                       std::move(stop));
  });
  tasks.errorIntake = startTask("errors-in", tasks.log, [&tasks](std::stop_token stop) {
    runErrorSubscriber(tasks.errorSubscription, ErrorsQueue, tasks.clock, tasks.log, std::move(stop));
  });
  tasks.errorProcessing = startTask(
      "errors", tasks.log, [&tasks] { processErrors(ErrorsQueue, tasks.failedTransactions, tasks.log); });
  // Started after its producers for the same reason: retry items queue up in RetryErrorsQueue
  // until the scheduler takes them.
  tasks.retryScheduler = startTask("retry", tasks.log, [&tasks](std::stop_token stop) {
    tasks.retries.retryProcessErrors(std::move(stop));
  });

  logging::InfoLogger.write(kStartedLog);
  // Success means the tasks were launched, not that they finished. The caller must keep the
  // process alive, since returning from main would end them all.
  return success();
}

} // namespace vantrel::apmalert
