#pragma once
// Environment variables, the request path and the log and error texts of the feed-info client,
// spelled exactly as operators and the cloud API know them.

#include <cstdint>
#include <string_view>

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
