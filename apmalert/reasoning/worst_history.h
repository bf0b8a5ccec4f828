#pragma once
// The channels' recent worst transactions and spans, as another component keeps them in the key
// "historicalWorstEndpoints": {time stamp: {channel name: [records]}}, the greatest time stamp (by
// byte order) being the newest. The value is read once per record kind.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "structs/span.h"
#include "structs/transaction.h"
#include "util/error.h"

namespace vantrel::apmalert {

inline constexpr std::size_t kTopWorstCount = 5;

template <typename Record>
using WorstHistory = std::map<std::string, std::map<std::string, std::vector<Record>>>;

// Fails for text that is not a JSON object; members of the wrong type are left empty.
Result<WorstHistory<structs::Transaction>> decodeTransactionHistory(std::string_view text);
Result<WorstHistory<structs::Span>> decodeSpanHistory(std::string_view text);

template <typename Record>
struct TopWorst {
  std::vector<std::string> ids; // longest first
  bool found = false;           // `last` was chosen
  Record last;                  // the most recent record of the newest list that has any
};

// Walks the time stamps from the newest and collects the channel's lists until at least `n`
// records are collected; the ids of the `n` longest (by "duration") are returned: transaction
// "id"s, or span "trace_id"s.
TopWorst<structs::Transaction> GetTopNTransactionIdsAndTransaction(
    const WorstHistory<structs::Transaction>& history, std::string_view channelName, std::size_t n);
TopWorst<structs::Span> GetTopNSpanIdsAndSpan(const WorstHistory<structs::Span>& history,
                                              std::string_view channelName, std::size_t n);

} // namespace vantrel::apmalert
