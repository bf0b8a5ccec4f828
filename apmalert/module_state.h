#pragma once
// The alert module's process-wide settings, identifiers and shared objects.
//
// Threads: the settings are stored once on the main thread by Initialize, before any task starts,
// and only read afterwards, except APM_TYPE_COUNTER, the count of "down" heartbeat alerts, which
// the heartbeat task alone counts up. Every cell is safe to read and replace from any thread.
// Tasks get what they need from Start, not from here. The device identity (profile key, device id, channel
// definition ids) lives in the feed-info cells, which the feed-info client fills.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Configuration_Core/apm_config_struct.h"
#include "Configuration_Core/config_struct.h"
#include "platform/redis_client.h"
#include "queues/ai_ingestion_queue.h"
#include "queues/error_queues.h"
#include "structs/data_state.h"
#include "structs/type_store.h"
#include "util/atomic_value.h"

namespace vantrel::apmalert {

extern AtomicValue<config::ConfigStruct> MAIN_CONFIG;
extern AtomicValue<config::ApmConfigStruct> APM_CONFIG;
extern AtomicValue<double> ALERT_MODIFIER_MULTIPLIER;
extern AtomicValue<std::int64_t> OBSERVATION_WINDOW_MINUTES;
extern AtomicValue<std::vector<std::string>> ALERT_LEVELS;
extern AtomicValue<std::int64_t> REMINDER_INTERVAL_MINUTES;
extern AtomicValue<std::shared_ptr<platform::RedisClient>> REDIS_CLIENT;
extern AtomicValue<std::string> EMAIL_ICONS_BASE_URL;
extern AtomicValue<std::int64_t> APM_TYPE_COUNTER;

// Exist from program load.
extern ChannelQueue AiIngestionQueue;
extern ErrorQueue ErrorsQueue;
extern RetryQueue RetryErrorsQueue;
extern TypeStore TYPE_STORE;

// Created by Initialize; present means start-up has run.
extern AtomicValue<std::shared_ptr<DataStates>> dataStates;

} // namespace vantrel::apmalert
