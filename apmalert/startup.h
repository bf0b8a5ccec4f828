#pragma once
// Start-up of the alert module: Initialize sets up the log, the bus key, the configuration and the
// settings on the main thread; Start then launches the long-running tasks, each on its own thread
// (thread names in brackets) under the task guard of util/task.h:
//   subscribeMarrowOuput [intake] --AiIngestionQueue (100)--> processQueue [monitoring]
//   runHeartbeatNotificationSubscriber [heartbeat]
//   runErrorSubscriber [errors-in] --ErrorsQueue (100)--> processErrors [errors]
//     --RetryErrorsQueue (100)--> retryProcessErrors [retry] --work queue (100)--> [retry-0..9]
// The monitoring thread alone writes the threshold states (one lock per channel state, never
// held with the map's lock); alert dispatch and e-mail run on it too. Failed-transaction alerts run
// on the errors thread and the retry workers at once (failed/failed_transactions.h). The tasks run
// until the process is killed; there is no shutdown of the module's own.

#include <string_view>

#include "util/error.h"

namespace vantrel::apmalert {

// Parses the command line kept by options::setCommandLine, opens "apmalert.log", starts the secure
// bus (ending the process when it cannot: no config.json or API key), reads config.json and
// apm-config.json (waiting forever with a warning a minute when either cannot be read), reads the
// settings from the environment and stores every setting. Main thread, once.
void Initialize();

// Starts the tasks; "application not initialized" when Initialize has not run.
Result<void> Start();

// Writes `message` as a warning every 60 seconds, forever.
[[noreturn]] void loopOnFail(std::string_view message);

} // namespace vantrel::apmalert
