#pragma once
// The data module's fixed names: bus channels, the local bus address, queue capacity and the
// texts of its log lines, spelled exactly as the exporter, the alert module and log readers
// expect them. Values the module shares with other programs (the bus address, the channels
// "Marrow_Output" and "ReleaseData") are in shared_constants.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared_constants.h"

namespace vantrel::apmfeed {

// Channels.
inline constexpr std::string_view APPLICATION_MONITORING_RAW_REDIS_TOPIC = "StreamRawAMData";
inline constexpr std::string_view APPLICATION_MONITORING_RAW_REPEATER_REDIS_TOPIC = "RawAMData";
inline constexpr std::string_view METRICS_REDIS_TO_EXPORTER = "am_metrics_data";
inline constexpr std::string_view MONITOR_REDIS_TO_EXPORTER = "am_monitor_data";

inline constexpr std::string_view USE_CASE_NAME = "OAPM";

// The channel statistics on the external Redis: the key where an outside scheduler puts the next
// publication time (decimal Unix seconds), and the channel they are published on.
inline constexpr std::string_view kAlertTimeKey = "AlertTime";
inline constexpr std::string_view kChannelStatisticsChannel = "COData";
// A value is outside its bounds only when it passes one by more than this.
inline constexpr double kBoundsMargin = 0.00001;
// Channel names whose values are traced in the log.
inline constexpr std::string_view kTracedChannelPart = "processQuery";
// The checker's step while it waits: for channels, for the publication time, for a new schedule.
inline constexpr std::chrono::seconds kCheckerStep{1};

// The local bus: fixed, no option or file changes it.
inline constexpr std::string_view Internal_Redis_Host = kBusHost;
inline constexpr int Internal_Redis_Port = kBusPort;
inline constexpr std::string_view Internal_Redis_Password = "";
inline constexpr std::int64_t Internal_Redis_DB = 0;

// Every queue between the module's tasks holds at most this many items.
inline constexpr std::size_t kQueueCapacity = 100;

// Feed kinds, as they travel with a feed message to the publisher.
inline constexpr std::string_view kMonitorFeedKind = "monitor";
inline constexpr std::string_view kMetricsFeedKind = "metrics";

// Transaction-name store.
inline constexpr std::size_t kTransactionRecorderThreshold = 1000;
inline constexpr std::chrono::seconds kTransactionRecorderLifetime{300};
inline constexpr std::chrono::seconds kDataStoreSweepInterval{60};
// Hard ceiling on stored names: beyond it the oldest name is forgotten, so that a sustained high
// rate cannot grow the store without limit within one lifetime.
inline constexpr std::size_t kTransactionRecorderCeiling = 50'000;

// Parse and write buffers are kept from one message to the next; after a message larger than
// this they are given back, so that one outsized batch does not hold its memory for good.
inline constexpr std::size_t kRetainedBufferLimit = 4u << 20;

// Used batches and feed messages kept per queue for reuse. In a burst the queues between the
// tasks fill and empty by turns: with only a few spares, a quarter of all batches and feed
// messages were built from new memory (allocated by one thread and freed by another). The spares
// are bounded by the bytes of the messages they come from rather than by count alone: a decoded
// batch takes several times the size of its message (about 1.3 KiB of message makes a 3.5 KiB
// transaction record), so 2 MiB of messages hold some 6 MiB per queue after a burst. Items from
// messages above the size limit are not kept at all.
inline constexpr std::size_t kSpareItems = 32;
inline constexpr std::size_t kSpareSourceBudget = 2u << 20;
inline constexpr std::size_t kSpareSourceLimit = 1u << 20;
// Nor items of more records than this: a small message of many tiny records ("{}") decodes into
// far more than its size.
inline constexpr std::size_t kSpareRecordLimit = 2'000;

// The largest feed message text the module publishes; the rows of a larger one go out as several
// messages of the same envelope, in order. Redis drops a subscriber whose unread output passes its
// limit, so an exporter reading one message of a hundred megabytes would lose it and the next.
inline constexpr std::size_t kMaxFeedMessageBytes = 8u << 20;

// The Redis buffer of hold mode: records per list before the next list of a minute is used, the
// first part of every list key, and how long keys outlive the window after their last write.
inline constexpr std::size_t kBufferChunkLimit = 10000;
inline constexpr std::string_view kBufferPrefix = "apm";
inline constexpr std::chrono::seconds kBufferExpiryMargin{300};
// Ended cooldowns are forgotten once the map holds this many categories.
inline constexpr std::size_t kCooldownPruneThreshold = 1024;

// Pause after receive errors that follow each other.
inline constexpr std::chrono::seconds kReceiveErrorPause{1};

// Record types of the aggregator's items (AggData) and of its stream messages, where they are
// written in upper case.
inline constexpr std::string_view kTransactionRecordType = "transaction";
inline constexpr std::string_view kSpanRecordType = "span";

inline constexpr std::string_view kAggregateIntervalVariable = "VANTREL_AM_SEND_AGGREGATE_EVERY_N_MIN";
inline constexpr std::int64_t kDefaultAggregateMinutes = 60;

// Bounds of the hourly aggregator, so that an hour of traffic with many distinct names or spans
// that never find their transaction keeps it within about 40 MiB. Decoded, a transaction takes
// about 3.5 KiB and a span 1 to 2 KiB (more with a long stack trace).
// Aggregated transactions per flush period (about 7 MiB); a new name beyond it is refused. While a
// flush publishes, the aggregates it took out and the new period's exist side by side.
inline constexpr std::size_t kMaxAggregates = 2'000;
// Aggregated spans per flush period, over all aggregates (about 10 MiB); a new key beyond it is
// refused.
inline constexpr std::size_t kMaxAggregatedSpans = 5'000;
// Spans waiting for their transaction (about 10 MiB); beyond it the oldest is dropped. A flush
// also drops those that have waited longer than kWaitingSpanIntervals intervals.
inline constexpr std::size_t kMaxWaitingSpans = 5'000;
inline constexpr int kWaitingSpanIntervals = 2;
// Ids of recently added transactions, so that a span that follows its transaction (within
// seconds, as they are held and released together) finds its aggregate. About 130 bytes each.
inline constexpr std::size_t kMaxRecentTransactions = 50'000;
inline constexpr std::chrono::minutes kRecentTransactionWindow{2};

// Log texts.
namespace texts {
inline constexpr std::string_view kStreamListenerStart = "Starting Stream AM redis listener for raw input";
inline constexpr std::string_view kStreamListenerReceipt = "Received message on stream redis for AM ";
inline constexpr std::string_view kRawListenerStart = "Starting Nonstream AM redis listener for raw input";
inline constexpr std::string_view kRawListenerReceipt = "Received message on nonstream redis for AM ";
inline constexpr std::string_view kReleaseListenerStart = "Starting Stream AM redis listener for raw input";
inline constexpr std::string_view kReleaseListenerReceipt = "Received message on release data for AM ";
inline constexpr std::string_view kSubscriberError = "Redis subscriber error -  ";

inline constexpr std::string_view kDispatcherStart = "Started data format processor";
inline constexpr std::string_view kDispatcherReceived = "Received data - processing into feed format ";
inline constexpr std::string_view kCastError = "Error while casting to string";
inline constexpr std::string_view kUnmarshalError = "Error while unmarshaling - ";

inline constexpr std::string_view kTransactionStart = "Started transaction processor";
inline constexpr std::string_view kTransactionBatch = "Processing Transaction data ...";
inline constexpr std::string_view kTransactionDone = "Processed transaction feed";
inline constexpr std::string_view kTransactionEmpty = "Processed transaction feed. Nothing to send";
inline constexpr std::string_view kSpanStart = "Started spans processor";
inline constexpr std::string_view kSpanBatch = "Processing spans data ...";
inline constexpr std::string_view kSpanDone = "Processed spans feed";
inline constexpr std::string_view kSpanEmpty = "Processed spans feed. Nothing to send";
inline constexpr std::string_view kMetricsStart = "Started metrics processor";
inline constexpr std::string_view kMetricsBatch = "Processing Metrics data ...";
inline constexpr std::string_view kMetricsDone = "Processed metrics feed";
inline constexpr std::string_view kMetricsEmpty = "Processed metrics feed. Nothing to send";
inline constexpr std::string_view kDroppingEmptyFeed = "dropping empty feed data";

inline constexpr std::string_view kPublisherStart = "Started redis processor";
inline constexpr std::string_view kPublishFailed = "Failed to Publish to Redis due to error: ";
inline constexpr std::string_view kPublished = "Published to redis - ";
inline constexpr std::string_view kPublishDataFailed = "Unable to Publish to redis - ";
inline constexpr std::string_view kPublishDataFailedErr = " err ";

inline constexpr std::string_view kDataStoreStart = "Started data store processor";
inline constexpr std::string_view kForwarding = "Forwarding data to stream ...";
inline constexpr std::string_view kHoldModeIs = "Is agent configured to hold data - ";
inline constexpr std::string_view kWindowIs = " Window duration - ";
inline constexpr std::string_view kDroppingHeldItem = "Dropping raw message without a data object";
inline constexpr std::string_view kDataNotList = "Payload data is not a list; dropping raw message";
inline constexpr std::string_view kProcessingType = "Processing data type ";
inline constexpr std::string_view kProcessingTypeEnd = " ...";
inline constexpr std::string_view kSendingTransaction =
    "Sending transaction data to cloud for following channel - ";
inline constexpr std::string_view kTransactionIdIs = " Transaction Id - ";
inline constexpr std::string_view kStoringTransaction = "Storing following transaction data - ";
inline constexpr std::string_view kSendingSpans =
    "Sending spans data to cloud for following channel with parent transaction id- ";
inline constexpr std::string_view kStoringSpans = "Storing following spans with parent transaction id- ";
inline constexpr std::string_view kSpanReadFailed = "Unable to read held spans of transaction ";
inline constexpr std::string_view kBlacklistReadFailed = "Unable to read the release mark of transaction ";
inline constexpr std::string_view kHoldWriteFailed = "Unable to hold data of ";
inline constexpr std::string_view kReleaseReceived = "Alert received for following channel type - ";
inline constexpr std::string_view kReleaseName = " name - ";
inline constexpr std::string_view kReleasePullFailed = "Error while pulling data for ";
inline constexpr std::string_view kReleasePullFailedErr = " err ";
inline constexpr std::string_view kReleaseListUnread =
    "Held records left in place, their list could not be read: ";
inline constexpr std::string_view kReleaseMinuteFailed = "Held records of a minute could not be taken: ";

inline constexpr std::string_view kReleaseParseError =
    "Error while parsing release alert data redis payload err ";
inline constexpr std::string_view kBusStartFailed = "Unable to start the secure bus - ";

inline constexpr std::string_view kFirstEntryForNewBin = "First Entry for new bin,";

inline constexpr std::string_view kAggregatorSettingWarning =
    "Error while trying to get Aggregator configuration. Falling back to default every hour. Error - ";

inline constexpr std::string_view kAggregatorSpanConvertError =
    "[Aggregator] unable to convert span. Error - ";
inline constexpr std::string_view kAggregatorTransactionConvertError =
    "[Aggregator] unable to convert transaction. Error - ";
inline constexpr std::string_view kAggregatorUnknownType = "Unknown message type:";
inline constexpr std::string_view kAggregatorRelease = "Aggregator release ";
// The flush report, one log line each.
inline constexpr std::string_view kFlushHeader = "\n=== FLUSH OUTPUT ===";
inline constexpr std::string_view kFlushHour = "Hour: {}\n";
inline constexpr std::string_view kFlushTransaction = "\nTransaction: {}\n";
inline constexpr std::string_view kFlushAggregatedId = "  AggregatedID: {}\n";
inline constexpr std::string_view kFlushTransactionCount = "  Count: {}  AvgDuration: {:.2f}\n";
inline constexpr std::string_view kFlushSpan = "    Span: {} ({})\n";
inline constexpr std::string_view kFlushSpanCount = "      Count: {}  AvgDuration: {:.2f}\n";
// What the bounds kept out since the previous flush, at most one line of each per flush.
inline constexpr std::string_view kAggregatorWaitingSpansDropped =
    "[Aggregator] dropped {} spans that waited for their transaction (waited longer than {} flush intervals, "
    "or more than {} waiting)";
inline constexpr std::string_view kAggregatorTransactionsRefused =
    "[Aggregator] not aggregated: {} transactions of new names beyond {} aggregates since the last flush";
inline constexpr std::string_view kAggregatorSpansRefused =
    "[Aggregator] not aggregated: {} spans of new name, type and subtype beyond {} aggregated spans since "
    "the last flush";
} // namespace texts

// Diagnostic lines of the channel statistics on standard output.
namespace console {
inline constexpr std::string_view kPublishing = "publishing to alert";
inline constexpr std::string_view kWaitingOnNewAlarmTime = "waiting on new alarm time";
inline constexpr std::string_view kSecondsToPublication = "seconds until publishing:";
inline constexpr std::string_view kMarrowOutputReceived = "Marrow_Output ";
} // namespace console

} // namespace vantrel::apmfeed
