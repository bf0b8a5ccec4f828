/*
 * Holds the single definition of each object that the header declares extern. All three queues get
 * the same capacity of 100 items, so each one makes its producers wait independently of the
 * others.
 */
#include "module_state.h"

namespace vantrel::apmalert {

AtomicValue<config::ConfigStruct> MAIN_CONFIG;
AtomicValue<config::ApmConfigStruct> APM_CONFIG;
AtomicValue<double> ALERT_MODIFIER_MULTIPLIER;
AtomicValue<std::int64_t> OBSERVATION_WINDOW_MINUTES;
AtomicValue<std::vector<std::string>> ALERT_LEVELS;
AtomicValue<std::int64_t> REMINDER_INTERVAL_MINUTES;
AtomicValue<std::shared_ptr<platform::RedisClient>> REDIS_CLIENT;
AtomicValue<std::string> EMAIL_ICONS_BASE_URL;
AtomicValue<std::int64_t> APM_TYPE_COUNTER;

ChannelQueue AiIngestionQueue(kQueueCapacity);
ErrorQueue ErrorsQueue(kQueueCapacity);
RetryQueue RetryErrorsQueue(kQueueCapacity);
TypeStore TYPE_STORE;

AtomicValue<std::shared_ptr<DataStates>> dataStates;

} // namespace vantrel::apmalert
