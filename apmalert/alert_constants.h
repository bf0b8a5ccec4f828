#pragma once
// Channel names, keys and log texts of the alert module, spelled exactly as its peers and log
// readers expect them. Texts ending in a blank are pieces of lines joined by single blanks.

#include <string_view>

namespace vantrel::apmalert {

// Bus channels and keys.
inline constexpr std::string_view REDIS_MARROW_OUTPUT_TOPIC = "Marrow_Output";
inline constexpr std::string_view kMetadataKey = "metadata";

// The Redis server of the modules.
inline constexpr std::string_view kRedisHost = "127.0.0.1";
inline constexpr int kRedisPort = 5005;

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

} // namespace vantrel::apmalert
