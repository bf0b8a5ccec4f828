#pragma once
// Fetching one trace from the local trace service: HTTP GET with the id in the "Transaction-Id"
// header; the answer is a JSON string whose text is the trace's JSON.
//
// Threads: every call makes its own request (no shared state), so any number of threads may call it
// at the same time. A call blocks for at most `limit`.

#include <chrono>
#include <string_view>

#include "structs/transaction_cache.h"
#include "util/error.h"

namespace vantrel::apmalert {

inline constexpr std::chrono::milliseconds kTraceRequestLimit{10'000};

// The trace with the given transaction (or trace) id. Errors: "creating request: ..." (also for an
// id that cannot travel in a header), "doing GET request: ..." (transport failure or `limit`
// passed), "unexpected status <code>: <body>", "decoding JSON: ..." (not a JSON string holding a
// JSON object). Members of the wrong JSON type inside the trace are left empty, as everywhere
// records are read.
Result<TransactionCache> GetTraces(std::string_view url, std::string_view id,
                                   std::chrono::milliseconds limit = kTraceRequestLimit);

// The trace in the body of a 200 answer: "decoding JSON: ..." as above.
Result<TransactionCache> decodeTrace(std::string_view body);

} // namespace vantrel::apmalert
