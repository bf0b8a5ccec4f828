#pragma once
// Realistic raw APM traffic for load tests, benchmarks and the quick start: stream envelopes as
// the intake component publishes them on "StreamRawAMData", each carrying one batch of
// transactions (about 1 KiB each), spans or metric sets of a few services.
//
// Transaction names are "<method> <route>". By default method and route are drawn independently
// (18 names, the common ones more often); with `nameCount` set, each transaction takes one of the
// first `nameCount` names of transactionName() with equal odds, so that a hold-mode run knows
// which categories it fills and can release them by name.
//
// Failed requests: with a failure share set, that share of the transactions answers 500, and each
// such transaction is kept aside with the error record that the application's agent reports for
// it on "FailedTransactionAlert" (an exception with frames and a cause chain of depth two). The
// caller may also withhold the failed transactions from their batches and send them later, so that
// the trace service learns of a failure after its error record has arrived.
//
// Generation is deterministic for a seed. Not thread-safe: one generator per thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::tools {

// Relative weights of the three batch kinds.
struct LoadMix {
  unsigned transactions = 1;
  unsigned spans = 0;
  unsigned metricsets = 0;
};

// Parses "T:S:M" weights ("8:2:1"); nothing on a malformed text or all-zero weights.
std::optional<LoadMix> parseLoadMix(std::string_view text);

enum class BatchKind { kTransaction, kSpan, kMetricset };

// A transaction that answered 500, as generated.
struct FailedTransaction {
  std::string id;
  std::string record; // the transaction's JSON
  std::size_t service = 0;
  std::string errorRecord; // the error record's JSON
};

class RawBatchGenerator {
 public:
  // The number of distinct names that transactionName() gives.
  static constexpr std::size_t kMaxNames = 24;

  // `nameCount` 0 keeps the independent draw of method and route; otherwise at most kMaxNames.
  RawBatchGenerator(std::uint64_t seed, std::size_t batchSize, std::size_t nameCount = 0);

  // Name `index` (below kMaxNames): the routes under "GET" first, then "POST", "PUT", "DELETE".
  static std::string transactionName(std::size_t index);

  // One stream envelope: {"Data": inner document as text, "Topic": ...}.
  std::string envelope(BatchKind kind);
  // The kind of the next batch by the mix's weights, in exact proportion over each cycle of the
  // weights' sum (8:2:1 gives eight transaction batches, two span batches, one metric-set batch),
  // so that a run of whole cycles has a known number of each.
  BatchKind nextKind(const LoadMix& mix);
  // The inner document alone.
  std::string innerDocument(BatchKind kind);

  // From now on `percent` (0 to 100) of the transactions answer 500. With `withhold`, those
  // transactions are left out of their batches (batchFor sends them later).
  void setFailures(double percent, bool withhold);
  // The failed transactions generated since the last call, in order.
  std::vector<FailedTransaction> takeFailures();
  // A stream envelope of transaction records of one service (as FailedTransaction::record).
  std::string transactionEnvelope(std::size_t service, const std::vector<std::string>& records);

  std::size_t batchSize() const { return batchSize_; }

 private:
  void appendMetadata(std::string& out, std::size_t service);
  // Appends the record unless it failed and failures are withheld; false when withheld.
  bool appendTransaction(std::string& out, std::size_t service);
  std::string errorRecord(const std::string& transactionId, const std::string& traceId,
                          std::int64_t timestamp, std::string_view method, std::string_view route,
                          std::size_t service);
  // Everything of an inner document after its records.
  void appendDocumentEnd(std::string& out, BatchKind kind, std::size_t service);
  std::string envelopeOf(std::string_view inner);
  void appendSpan(std::string& out);
  void appendMetricset(std::string& out);
  std::string hexId(std::size_t digits);
  std::int64_t nowMicros() const;

  std::mt19937_64 random_;
  std::size_t batchSize_;
  std::size_t nameCount_;
  std::uint64_t kindCursor_ = 0;                  // batches drawn by nextKind
  std::vector<std::string> recentTransactionIds_; // parents for spans
  std::uint64_t failuresPer10000_ = 0;
  bool withholdFailures_ = false;
  std::vector<FailedTransaction> failures_;
};

} // namespace vantrel::tools
