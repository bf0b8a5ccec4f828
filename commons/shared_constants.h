#pragma once
// The fixed values of the shared library, spelled exactly as the system defines them: first those
// that more than one program must agree on, then the names of the library's own parts (the
// model-file migration, the feed-info client). Each program's own names live in its own constants
// header (apmfeed/constants.h, apmalert/alert_constants.h, launcher/launcher_constants.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The local Redis server that carries the bus. The modules always use this address; the
// launcher's "redis" option moves only the launcher's own server and connection.
inline constexpr std::string_view kBusHost = "127.0.0.1";
inline constexpr int kBusPort = 5005;

// The largest message a module takes from the bus, in MiB: a setting of the operator, read by both
// modules (larger messages are refused with a line) and by the launcher (which sizes the private
// server's subscriber buffers from it).
inline constexpr std::string_view kMaxMessageMbVariable = "VANTREL_AM_MAX_MESSAGE_MB";
inline constexpr std::size_t kDefaultMaxMessageMb = 64;

// The one value of the "crypto" option that turns the bus cipher off (exact, case-sensitive). The
// launcher passes it on to the modules it starts.
inline constexpr std::string_view kCryptoOffValue = "OPENBUS_482";

// Secure-bus channels between the AI engine, the alert module and the data module.
inline constexpr std::string_view REDIS_MARROW_OUTPUT_TOPIC = "Marrow_Output";
inline constexpr std::string_view APPLICATION_MONITORING_RELEASE_DATA_REDIS_TOPIC = "ReleaseData";

// Secure-bus channels on which programs outside the system report to the alert module: the error
// records of failed requests, and applications found down or answering again.
inline constexpr std::string_view kFailedTransactionChannel = "FailedTransactionAlert";
inline constexpr std::string_view kHeartbeatChannel = "heartbeat";

// The secure-bus channel on which the launcher reports its process table to the Warden.
inline constexpr std::string_view kModuleStatusChannel = "module_status";

// Where the launcher and the bus's model-file migration find the AI engine's models.
inline constexpr std::string_view kModelDirectory = "data/models";

// The local trace service, a program outside the system: the alert module asks it for traces and
// reads the worst-endpoint history key that it writes. Its stand-in serves the same address.
inline constexpr std::string_view kTraceServiceHost = "127.0.0.1";
inline constexpr int kTraceServicePort = 55005;
inline constexpr std::string_view kTraceServicePath = "/getTraces";
inline constexpr std::string_view kWorstHistoryKey = "historicalWorstEndpoints";
// The monitored service's metadata, kept on the secure bus by a writer outside the system (the
// trace service stand-in plays it) and read by the alert module for every alert.
inline constexpr std::string_view kMetadataKey = "metadata";

// "http://127.0.0.1:55005/getTraces".
inline std::string traceServiceUrl() {
  return "http://" + std::string(kTraceServiceHost) + ":" + std::to_string(kTraceServicePort) +
         std::string(kTraceServicePath);
}

} // namespace vantrel

// The marker file of the one-time model-file migration, in the model directory.
namespace vantrel::safe_redis {

inline constexpr std::string_view kMigrationMarkerName = "temp_enc_dec.csv";
inline constexpr std::string_view kMigrationMarkerContent = "encryption migrated successfully";

} // namespace vantrel::safe_redis

// The feed-info client: environment variables, the request path and its log and error texts, as
// operators and the cloud API know them.
namespace vantrel::feedinfo {

inline constexpr std::string_view kBaseUrlVariable = "VANTREL_AM_FEED_INFO_BASE_URL";
inline constexpr std::string_view kClientIdVariable = "VANTREL_AM_SKELD_CLIENT_ID";
inline constexpr std::string_view kClientSecretVariable = "VANTREL_AM_SKELD_CLIENT_SECRET";
inline constexpr std::string_view kAccessTokenUrlVariable = "VANTREL_AM_SKELD_ACCESSTOKEN_URL";

inline constexpr std::string_view kFeedPath = "/api/v1/apm/feed/";
inline constexpr std::string_view kClientIdHeader = "Client-Id";
inline constexpr std::string_view kClientSecretHeader = "Client-Secret";
// The alert module's bus key for the device id.
inline constexpr std::string_view kDeviceIdKey = "device_id";
// The alert module's time limit when none was set, in seconds.
inline constexpr std::int64_t kAlertDefaultTimeoutSeconds = 30;

inline constexpr std::string_view kUsingDefaultFeedEndpoint = "Using default feed endpoint ";
inline constexpr std::string_view kUsingDefaultAccessTokenEndpoint =
    "Using default endpoint for access token.";
inline constexpr std::string_view kMissingClientId =
    "Missing value or environment variable - VANTREL_AM_SKELD_CLIENT_ID";
inline constexpr std::string_view kMissingClientSecret =
    "Missing value or environment variable - VANTREL_AM_SKELD_CLIENT_SECRET";
inline constexpr std::string_view kNoClientIdAndSecret = "Client Id and Secret not provided or empty";

inline constexpr std::string_view kUnableToGetFeedInfo = "Unable to get feed info - ";
inline constexpr std::string_view kApiStatusCode = " API status code -";
inline constexpr std::string_view kUrlPart = " URL - ";
inline constexpr std::string_view kSettingMetadata = "Setting metadata information about feed - ";

inline constexpr std::string_view kNoResults = "Feed API doesn't have results data. Processing with blank";
inline constexpr std::string_view kBadResults =
    "Feed API doesn't have correct results data. Processing with blank";
inline constexpr std::string_view kMissingDeviceId = "Feed API missing device id. Processing with blank";
inline constexpr std::string_view kBadDeviceId =
    "Feed API device id not in correct format. Processing with blank";
inline constexpr std::string_view kMissingProfileInfo =
    "Feed API missing Profile info. Processing with blank";
inline constexpr std::string_view kBadProfileInfo =
    "Feed API profile key not in correct format. Processing with blank";

// Our own line for a device id that could not be kept on the bus.
inline constexpr std::string_view kUnableToStoreDeviceId = "Unable to store device id - ";

inline constexpr std::string_view kEnvNotFound = "environment variable not found: ";

} // namespace vantrel::feedinfo

// Trouble with a module's log file: told once on standard error (which the launcher collects)
// and kept in a flag file beside the log (<log>.trouble) until lines can be written again.
namespace vantrel::logging {

inline constexpr std::string_view kLogTroubleSuffix = ".trouble";
inline constexpr std::string_view kLogCannotBeWritten =
    "Log file {} cannot be written ({}); its lines are lost until it can be written again";
inline constexpr std::string_view kLogWrittenAgain = "Log file {} is written again";

} // namespace vantrel::logging
