#pragma once
// Failed-transaction alerts: every error record of a transaction that answered 500 becomes a
// release request, an alert record and, when "high" is an alert level, an e-mail with the request
// summary and the unified stack trace.
//
// Threads:
//   runErrorSubscriber [errors-in]  "FailedTransactionAlert" --ErrorsQueue (100)--> processErrors
//   processErrors      [errors]     one record at a time, in arrival order; a trace that is not
//                                   there yet sends the record to RetryErrorsQueue (100), served by
//                                   the retry scheduler and its ten workers (retry_scheduler.h).
// alertOnServerError runs on the errors thread and on up to ten retry workers at the same time. It
// keeps no state of its own: settings are read through their holders on every call (AlertFlow's
// settings source), and the bus client, the feed-info cells, the log and SMTP sending (one
// connection per mail) are safe from any thread. A full queue makes its producers wait; a slow
// trace service or SMTP server delays only the thread that waits for it.

#include <stop_token>

#include "Logging_Core/task_log.h"
#include "ai_intake.h"
#include "alert_bus.h"
#include "alert_dispatch.h"
#include "clock.h"
#include "dispatch/alert_flow.h"
#include "failed/retry_scheduler.h"
#include "queues/error_queues.h"
#include "structs/error_detail.h"
#include "structs/transaction.h"

namespace vantrel::apmalert {

// The intake task: receive errors are logged and retried after a second, undecodable messages are
// logged and dropped, every other record is queued (waiting while the queue is full).
void runErrorSubscriber(MessageSubscription& subscription, ErrorQueue& errors, const Clock& clock,
                        logging::TaskLog& log, std::stop_token stop = {});

class FailedTransactionAlerts final : public RetryTarget {
 public:
  // Every reference must outlive this object. Safe to use from several threads at once.
  // Times come from the flow's clock.
  FailedTransactionAlerts(AlertFlow& flow, AlertDispatcher& metadata, AlertBus& bus, RetryQueue& retries,
                          logging::TaskLog& log)
      : flow_(flow), metadata_(metadata), bus_(bus), retries_(retries), log_(log) {}

  // Drops records whose response status is not 500; looks up the trace of "parent_id" and alerts,
  // or queues a retry entry when the trace is not available.
  void processErrorData(const ErrorDetail& error);

  // The alert of one failed transaction, from its trace's transaction. Stops with a warning when
  // the metadata cannot be read; queues a retry entry when the device identity is missing.
  void alertOnServerError(const structs::Transaction& transaction, const ErrorDetail& error) override;

  // The transaction of the trace of "parent_id", or why it is not available.
  Result<structs::Transaction> lookUp(const ErrorDetail& error) override;

  // Queues `error` for the retry scheduler as a first attempt (waits while the queue is full).
  void scheduleRetry(const ErrorDetail& error);

 private:
  AlertFlow& flow_;
  AlertDispatcher& metadata_;
  AlertBus& bus_;
  RetryQueue& retries_;
  logging::TaskLog& log_;
};

// The processing task: takes records until the queue is closed and drained.
void processErrors(ErrorQueue& errors, FailedTransactionAlerts& alerts, logging::TaskLog& log);

} // namespace vantrel::apmalert
