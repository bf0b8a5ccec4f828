#pragma once
// The alert module's fixed names: bus keys and channel-name markers, environment variables, file
// paths and the texts of its log lines, spelled exactly as its peers and log readers expect them.
// Texts ending in a blank are pieces of lines joined by single blanks. Values the module shares
// with other programs (the bus address, shared channels, the trace service) are in
// shared_constants.h.

#include <cstddef>
#include <string_view>

#include "shared_constants.h"

namespace vantrel::apmalert {

// Bus channels and keys.
inline constexpr std::string_view kAlertRecordChannel = "APPLICATION_MONITORING_METRICS_JSON";
inline constexpr std::string_view kProfileKeyKey = "profile_key";

// Markers in the AI engine's channel names. The producers of the engine's feeds build a name as
//   "_env_" <environment> "_servicename_" <service> "_transactionname_" <transaction>
//   "_transactionregion_" <region> ["_spanname_" <span>]
// and host-metric channels carry "_metricschannel_" with the metric's name.
inline constexpr std::string_view kMetricsChannelMarker = "_metricschannel_";
inline constexpr std::string_view kSpanNameMarker = "_spanname_";
inline constexpr std::string_view kTransactionNameMarker = "_transactionname_";
inline constexpr std::string_view kTransactionRegionMarker = "_transactionregion_";

// Values waiting in the channel queue whose thresholds the monitoring task reads in one round
// trip (the queue holds 100; more may arrive while they are taken).
inline constexpr std::size_t kThresholdReadBatch = 1000;

// Environment variables.
inline constexpr std::string_view kWindowVariable = "VANTREL_AM_OBSERVATION_WINDOW_MINUTES";
inline constexpr std::string_view kModifierVariable = "VANTREL_AM_ALERT_MODIFIER";
inline constexpr std::string_view kIconsVariable = "VANTREL_AM_EMAIL_ICONS_BASE_URL";
inline constexpr std::string_view kLevelsVariable = "VANTREL_AM_EMAIL_ALERT_LEVELS";
// Extra certificates (PEM file) trusted for the SMTP server's TLS, beside the system's store.
inline constexpr std::string_view kSmtpCaFileVariable = "VANTREL_EMAIL_SMTP_CA_FILE";

// Where the icons of the alert e-mails are served from unless VANTREL_AM_EMAIL_ICONS_BASE_URL says
// otherwise.
inline constexpr std::string_view kDefaultEmailIconsBaseUrl = "https://static.vantrel.com/email/icon";

// The HTML template of alert mails, relative to the installed tree, and its marks.
inline constexpr std::string_view kEmailTemplatePath = "lib/resources/EmailTemplate_DT.html";
inline constexpr std::string_view kImagesUrlPlaceholder = "${environment.imagesUrl}";
inline constexpr std::string_view kSeverityColorPlaceholder = "${severityColorCode.value}";
inline constexpr std::string_view kLastTransactionsStart = "<!-- Last 5 Transaction details starts here -->";
inline constexpr std::string_view kLastTransactionsEnd = "<!-- Last 5 Transaction details ends here -->";
inline constexpr std::string_view kTransactionDataStart = "<!-- Transaction data starts here -->";
inline constexpr std::string_view kTransactionDataEnd = "<!-- Transaction data ends here -->";

// Start-up.
inline constexpr std::string_view kLogFileName = "apmalert.log";
inline constexpr int kLogMaxSizeMb = 10;
inline constexpr int kLogMaxBackups = 10;
inline constexpr std::string_view kInitializingLog = "Initializing alert module ...";
inline constexpr std::string_view kConfigReadError = "Error while reading config.json file. Error - ";
inline constexpr std::string_view kApmConfigReadError = "Error while reading apm-config.json file. Error - ";
inline constexpr std::string_view kNotInitialized = "application not initialized";
inline constexpr std::string_view kStartingLog = "Starting application...";
inline constexpr std::string_view kStartedLog = "Application started successfully";

// Intake and monitoring.
inline constexpr std::string_view kListeningLog = "Starting to listen for channel data";
inline constexpr std::string_view kSubscriberErrorLog = "Redis subscriber error -  ";
inline constexpr std::string_view kParseErrorLog =
    "[Data Ingestion] Error while parsing data from Marrow. Error -  ";
inline constexpr std::string_view kMonitoringStartedLog = "Monitoring process started";
inline constexpr std::string_view kProcessingErrorLog = "Error processing data for ";
inline constexpr std::string_view kPublishedLog = "Published to redis - ";
inline constexpr std::string_view kPublishFailedLog = "Unable to Publish to redis - ";
inline constexpr std::string_view kPublishFailedSeparator = " err ";

// Threshold state machine.
inline constexpr std::string_view kEmptyChannelName = "channelName cannot be empty";
inline constexpr std::string_view kThresholdsFailed = "failed to get thresholds: ";
inline constexpr std::string_view kHardNotificationFailed = "Error sending hard threshold notification: ";
inline constexpr std::string_view kSoftNotificationFailed = "Error sending soft threshold notification: ";
inline constexpr std::string_view kReminderFailed = "Error sending reminder: ";
inline constexpr std::string_view kEmptyDataIdentifier = "data identifier cannot be empty";

// Alert dispatch.
inline constexpr std::string_view kEmptyNotificationChannel = "channel name cannot be empty";
inline constexpr std::string_view kMetadataReadError = "Error while getting metadata. Error - ";
inline constexpr std::string_view kWorstTransactionsLog = "Worst transactions - ";
inline constexpr std::string_view kWorstTransactionsError =
    "Error while getting top worst transactions. Error - ";
inline constexpr std::string_view kEmptyListReturned = "empty list returned";

// The alert flow's log entry.
inline constexpr std::string_view kAlertLogStart = "\n************ Alert ***************\nChannel Name - ";
inline constexpr std::string_view kAlertLogSeverity = "\nSeverity - ";
inline constexpr std::string_view kAlertLogDescription = "\nDescription - ";
inline constexpr std::string_view kReleaseDone = "\nDone with Agent to release historical data flow";
inline constexpr std::string_view kSkeldDone = "\nDone with skeld alert flow";
inline constexpr std::string_view kEmailDone = "\nDone - with Email flow formatted - ";
inline constexpr std::string_view kAlertLogEnd = "\n************ Completed Alert flow ***************\n\n";

// Failed-transaction alerts. Texts with {} are format strings filled in the order of their holes.
inline constexpr std::string_view kErrorSubscriberStartedLog = "Transaction error subscriber started";
inline constexpr std::string_view kErrorReceiveLog = "Error - ";
inline constexpr std::string_view kErrorUnmarshalLog = "[Error flow] Error while unmarshalling. Error - ";
inline constexpr std::string_view kErrorsServiceStartedLog = "Starting transaction errors service";
inline constexpr std::string_view kAddingToRetryLog =
    "Error while processing transaction {}: {}. Adding to retry queue.";
inline constexpr std::string_view kProcessedLog = "Successfully processed transaction {}";
inline constexpr std::string_view kFailedMetadataLog = "Error while fetching metadata. Error - ";
inline constexpr std::string_view kSentToRetryLog = "Sent to retry. Transaction id - ";
inline constexpr std::string_view kSentToExporterLog = "Sent an alert to exporter";
inline constexpr std::string_view kServerErrorSeverity = "high";

// Failed-transaction retry.
inline constexpr std::string_view kRetryServiceStartedLog = "Starting retry errors service with";
inline constexpr std::string_view kRetryWorkersLog = "workers";
inline constexpr std::string_view kRetryAddedLog = "Added retry item for transaction {}, scheduled at {}";
inline constexpr std::string_view kWorkerQueueFullLog = "Worker queue full, rescheduling retry";
inline constexpr std::string_view kDispatchedLog = "Dispatched {} retry items to workers";
inline constexpr std::string_view kWorkerStartedLog = "Retry worker {} started";
inline constexpr std::string_view kWorkerProcessingLog =
    "Worker {} processing retry {}/{} for transaction {}";
inline constexpr std::string_view kWorkerRetryFailedLog =
    "Worker {}: Retry {}/{} failed for transaction {}. Will retry in {}. Error: {}";
inline constexpr std::string_view kWorkerGivingUpLog =
    "Worker {}: Max retries ({}) reached for transaction {}. Giving up. Error: {}";
inline constexpr std::string_view kWorkerSucceededLog =
    "Worker {}: Successfully processed transaction {} on retry {}";

// Heartbeat alerts.
inline constexpr std::string_view kHeartbeatStartedLog = "HB System started";
inline constexpr std::string_view kHeartbeatAlertLog = "Sending alert for application HB system";
inline constexpr std::string_view kNoAlertNeeded = "No alert needed";
inline constexpr std::string_view kMonitoringTypePrefix = "Monitoring-";
inline constexpr std::string_view kHeartbeatTransactionType = "resources";

inline constexpr std::string_view kSmtpError = "[SMTP - ERROR] Error while trying to send email. Error: ";
inline constexpr std::string_view kSmtpSent = "[SMTP] Email Sent Successfully to: ";

} // namespace vantrel::apmalert
