/*
 * Turns the JSON history of slow records into nested ordered maps and picks one channel's longest
 * records from them. Both record kinds run through the same two templates; the exported functions
 * only fix the record type and which field is returned as the id. Decoding and selection are
 * separate steps, and selection never changes the history.
 */
#include "reasoning/worst_history.h"

#include <algorithm>

#include "json/decode.h"

namespace vantrel::apmalert {
namespace {

template <typename Record>
Result<WorstHistory<Record>> decodeHistory(std::string_view text) {
  json::JsonParser parser;
  auto element = parser.parse(text);
  if (!element) return std::move(element).error();
  if (!element->is_object()) return Error("the worst-endpoint history is not a JSON object");
  WorstHistory<Record> history;
  (void)json::decodeElement(history, *element); // wrong-typed members stay empty
  return history;
}

template <typename Record, typename IdOf>
TopWorst<Record> topWorst(const WorstHistory<Record>& history, std::string_view channelName, std::size_t n,
                          IdOf idOf) {
  TopWorst<Record> result;
  if (history.empty() || n == 0) return result;
  // Pointers into `history` avoid copying records while sorting; they stay valid because the map
  // is const and outlives the call.
  std::vector<const Record*> collected;
  // Map keys ascend in byte order, so the newest time stamp comes first in reverse.
  for (auto stamp = history.rbegin(); stamp != history.rend(); ++stamp) {
    const auto channel = stamp->second.find(std::string(channelName));
    if (channel == stamp->second.end()) continue;
    const auto& records = channel->second;
    // Chosen once, from the newest non-empty list, so an older list cannot replace it even with a
    // greater timestamp. The strict comparison keeps the first of equal timestamps.
    if (!result.found && !records.empty()) {
      const Record* newest = &records.front();
      for (const auto& record : records)
        if (record.timestamp > newest->timestamp) newest = &record;
      result.last = *newest;
      result.found = true;
    }
    for (const auto& record : records) collected.push_back(&record);
    // Tested only after a whole list is taken: with n = 3 and a newest list of four, all four
    // compete and the shortest drops out.
    if (collected.size() >= n) break;
  }
  // Stable, so records of equal duration keep the collection order, newer lists first.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const Record* a, const Record* b) { return a->duration > b->duration; });
  const std::size_t count = std::min(collected.size(), n);
  for (std::size_t i = 0; i < count; ++i) result.ids.push_back(idOf(*collected[i]));
  return result;
}

} // namespace

Result<WorstHistory<structs::Transaction>> decodeTransactionHistory(std::string_view text) {
  return decodeHistory<structs::Transaction>(text);
}

Result<WorstHistory<structs::Span>> decodeSpanHistory(std::string_view text) {
  return decodeHistory<structs::Span>(text);
}

TopWorst<structs::Transaction> GetTopNTransactionIdsAndTransaction(
    const WorstHistory<structs::Transaction>& history, std::string_view channelName, std::size_t n) {
  return topWorst(history, channelName, n, [](const structs::Transaction& t) { return t.id; });
}

TopWorst<structs::Span> GetTopNSpanIdsAndSpan(const WorstHistory<structs::Span>& history,
                                              std::string_view channelName, std::size_t n) {
  return topWorst(history, channelName, n, [](const structs::Span& s) { return s.trace_id; });
}

} // namespace vantrel::apmalert
