#pragma once
// The feed-info cells of the program: what the cloud feed-info API said about the monitored
// device, kept for every later row and alert. Each cell is read and replaced whole from any task;
// all start empty (false, "", 0) and the module's start-up stores the initial values it needs
// (the data module an API_TIMEOUT of 5 seconds).

#include <cstdint>
#include <string>

#include "util/atomic_value.h"

namespace vantrel::feedinfo {

inline AtomicValue<bool> API_CALLED;                           // the feed info has been fetched
inline AtomicValue<std::string> API_BASE_URL;                  // filled on first use
inline AtomicValue<std::int64_t> API_TIMEOUT;                  // whole seconds for one request
inline AtomicValue<std::string> DEVICE_ID;                     // "deviceId"
inline AtomicValue<std::string> PROFILE_KEY;                   // "profileKey"
inline AtomicValue<std::string> MONITOR_CHANNEL_DEFINITION_ID; // "monitoringChannelDefId": monitor feeds
inline AtomicValue<std::string> METRICS_CHANNEL_DEFINITION_ID; // "channelDefId": metric feeds and alerts

} // namespace vantrel::feedinfo
