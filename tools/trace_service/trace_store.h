#pragma once
// The trace service stand-in's memory: every transaction and span it has seen on the raw-data
// channels, assembled into traces on request, and the recent worst transactions and spans per
// channel in the form of the "historicalWorstEndpoints" key.
//
// Threads: the bus listener adds records while the HTTP server's threads look traces up and the
// history writer reads the history; one mutex guards everything. Memory is bounded: the oldest
// transactions and their spans go once kMaxTransactions are held.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "structs/batch.h"
#include "structs/transaction_cache.h"
#include "util/mutex.h"

namespace vantrel::tools {

class TraceStore {
 public:
  static constexpr std::size_t kMaxTransactions = 20'000;
  static constexpr std::size_t kWorstPerMinute = 5;
  static constexpr std::size_t kHistoryMinutes = 10;

  // Takes one stream envelope {"Data": "<inner document>", ...}; anything else is ignored.
  // Returns the number of records taken.
  std::size_t addEnvelope(std::string_view envelope, std::chrono::system_clock::time_point now);

  // The trace of a transaction id or of a trace id, spans in time order.
  std::optional<apmalert::TransactionCache> find(std::string_view id) const;

  // {"<minute, UTC>": {"<channel>": [records]}} for the last kHistoryMinutes minutes.
  std::string worstHistoryJson(std::chrono::system_clock::time_point now) const;

  // The service metadata of the latest transaction batch, as JSON; empty before the first.
  std::string latestMetadataJson() const;

 private:
  struct Worst {
    std::vector<structs::Transaction> transactions;
    std::vector<structs::Span> spans;
  };
  void addTransaction(const structs::Transaction& transaction, const structs::Metadata& metadata,
                      const std::string& minute) REQUIRES(mutex_);
  void addSpan(const structs::Span& span, const std::string& minute) REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::map<std::string, apmalert::TransactionCache> byTransaction_ GUARDED_BY(mutex_);
  std::map<std::string, std::string> traceToTransaction_ GUARDED_BY(mutex_);
  std::map<std::string, std::vector<structs::Span>> spansByTransaction_ GUARDED_BY(mutex_);
  std::deque<std::string> order_ GUARDED_BY(mutex_);
  std::map<std::string, std::map<std::string, Worst>> worstByMinute_ GUARDED_BY(mutex_);
  std::string latestMetadata_ GUARDED_BY(mutex_);
};

// "_env_<environment>_servicename_<service>_transactionname_<name>_transactionregion_<country>"
std::string compositeKey(const structs::Metadata& metadata, const structs::Transaction& transaction);

} // namespace vantrel::tools
