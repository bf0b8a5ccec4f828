/*
 * Moves error records from a message subscription through a queue into alerts. The subscriber
 * decodes and pushes them; the processing loop pops one at a time, drops statuses other than 500
 * and looks up the transaction by parent id. The alert step then needs metadata and a device id
 * before it builds the texts, sends the release request, mails for matching levels and publishes
 * the record. A failed lookup or an empty device id puts the record on the retry queue, while
 * unreadable metadata ends the alert with a warning.
 */
#include "failed/failed_transactions.h"

#include <fmt/format.h>

#include "alert_constants.h"
#include "dispatch/alert_record.h"
#include "failed/failure_summary.h"
#include "json/encode.h"
#include "traces/trace_table.h"
#include "util/ascii.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmalert {
namespace {

constexpr std::int64_t kServerErrorStatus = 500;

// "_env_<environment>_servicename_<service>_transactionname_<name>_transactionregion_<country>".
std::string channelKey(const structs::Metadata& metadata, const structs::Transaction& transaction) {
  // For the shop service in prod, "POST /cart" and a user in DE, the key starts
  // "_env_prod_servicename_shop" and ends with "DE". The parts go in as they are, without
  // escaping.
  std::string key = "_env_";
  key += metadata.service.environment;
  key += "_servicename_";
  key += metadata.service.name;
  key += kTransactionNameMarker;
  key += transaction.name;
  key += kTransactionRegionMarker;
  key += transaction.user_location.country;
  return key;
}

} // namespace

void runErrorSubscriber(MessageSubscription& subscription, ErrorQueue& errors, const Clock& clock,
                        logging::TaskLog& log, std::stop_token stop) {
  log.info(kErrorSubscriberStartedLog);
  receiveEach(subscription, clock, log, kErrorReceiveLog, stop, [&](const std::string& payload) {
    auto error = decodeErrorDetail(payload);
    if (!error) {
      log.warning(std::string(kErrorUnmarshalLog) + error.error().message());
      // True keeps the subscription running, so one undecodable message costs only itself.
      return true;
    }
    return errors.push(std::move(error).value()); // false once closed: the process is going away
  });
}

void processErrors(ErrorQueue& errors, FailedTransactionAlerts& alerts, logging::TaskLog& log) {
  log.info(kErrorsServiceStartedLog);
  while (auto error = errors.pop()) alerts.processErrorData(*error);
}

void FailedTransactionAlerts::scheduleRetry(const ErrorDetail& error) {
  ErrorRetryItem item;
  // Copies the record, because the entry outlives the caller's reference. The other fields keep
  // their defaults: retry count 0 of at most 3.
  item.Data = error;
  (void)retries_.push(std::move(item)); // fails only once the module is going away
}

void FailedTransactionAlerts::processErrorData(const ErrorDetail& error) {
  // An exact match, so 503 is dropped too. Testing it first spares those records a trace request
  // and a log line.
  if (error.context.response.status_code != kServerErrorStatus) return;
  auto transaction = lookUp(error);
  if (!transaction) {
    log_.info(fmt::format(kAddingToRetryLog, error.parent_id, transaction.error().message()));
    scheduleRetry(error);
    return;
  }
  log_.info(fmt::format(kProcessedLog, error.parent_id));
  alertOnServerError(*transaction, error);
}

Result<structs::Transaction> FailedTransactionAlerts::lookUp(const ErrorDetail& error) {
  // front() relies on a successful result holding at least one trace; an empty answer arrives as
  // an error and takes the retry path.
  auto traces = flow_.GetWorstTransactionDetails({error.parent_id});
  if (!traces) return std::move(traces).error();
  return std::move(traces->front().Transaction);
}

void FailedTransactionAlerts::alertOnServerError(const structs::Transaction& transaction,
                                                 const ErrorDetail& error) {
  auto metadata = metadata_.getMetadata();
  if (!metadata) {
    log_.warning(std::string(kFailedMetadataLog) + metadata.error().message());
    return;
  }
  const std::string channel = channelKey(*metadata, transaction);
  const DeviceIdentity identity = flow_.identifyDevice(*metadata);
  // Checked before anything is published or mailed, so a record sent to retry from here has not
  // left half an alert behind.
  if (identity.deviceId.empty()) {
    log_.info(std::string(kSentToRetryLog) + transaction.id);
    scheduleRetry(error);
    return;
  }

  const FailureSummary summary = getFailedTransactionSummary(BuildUnifiedTrace(error), transaction);
  std::vector<TransactionCache> traces;
  std::string jsonTable;
  // This second lookup uses the transaction's own id, which can differ from the parent id. If it
  // fails, the alert still goes out, with an empty table and no traces.
  if (auto own = flow_.GetWorstTransactionDetails({transaction.id})) {
    traces = std::move(own).value();
    if (auto table = ConvertTransactionCacheToTable(traces)) jsonTable = std::move(table).value();
  }
  const auto nowSeconds = text::toUnixSeconds(flow_.now());
  const auto record =
      buildFailedTransactionAlertRecord(FailedTransactionAlert{summary.title, summary.body, jsonTable},
                                        *metadata, transaction, identity, nowSeconds);

  (void)flow_.alertOsricCode(channel);

  // Read once, so the level check and each mail of this alert work from the same settings.
  const DispatchSettings settings = flow_.currentSettings();
  Reason reason;
  reason.severity = std::string(kServerErrorSeverity);
  reason.description = summary.title;
  reason.rootCause = summary.body;
  reason.lastWorstTransaction = transaction;
  // Moves the traces away, so the table has to be made from them before this point.
  reason.worstTraces = std::move(traces);
  // Every matching entry sends: a level listed twice mails twice.
  for (const auto& level : settings.alertLevels) {
    if (text::toLower(level) == kServerErrorSeverity)
      log_.info(flow_.generateEmailAlert(channel, reason, *metadata, settings));
  }

  // Published whatever the alert levels are, and after the mails, so a slow SMTP server also
  // delays the record.
  bus_.pub_unsafe(kAlertRecordChannel, json::encodeJson(record));
  log_.info(kSentToExporterLog);
}

} // namespace vantrel::apmalert
