#pragma once
// The queues of the failed-transaction flow:
//   ErrorsQueue       intake task -> error-processing task, error records in arrival order;
//   RetryErrorsQueue  error-processing task, retry workers and back-off tasks -> retry scheduler.
// Both hold at most kQueueCapacity items; a full queue makes its producers wait.

#include <chrono>

#include "queues/ai_ingestion_queue.h"
#include "structs/error_detail.h"
#include "util/bounded_queue.h"

namespace vantrel::apmalert {

inline constexpr int kMaxRetries = 3;

// One error record waiting for another attempt.
struct ErrorRetryItem {
  ErrorDetail Data;
  std::chrono::system_clock::time_point RetryTime; // when it is due
  int RetryCount = 0;                              // failed retries so far
  int MaxRetries = kMaxRetries;
};

using ErrorQueue = BoundedQueue<ErrorDetail>;
using RetryQueue = BoundedQueue<ErrorRetryItem>;

} // namespace vantrel::apmalert
