#include "trace_store.h"

#include <algorithm>

#include "json/decode.h"
#include "json/encode.h"
#include "json/writer.h"
#include "util/ascii.h"
#include "util/time_text.h"

namespace vantrel::tools {
namespace {

// Fixed-width text with the largest unit first sorts in time order, so the first key of the minute
// map is the oldest and minutes can be compared as strings.
std::string minuteOf(std::chrono::system_clock::time_point time) {
  return text::rfc3339Utc(time).substr(0, 16); // "2024-01-01T10:00"
}

template <typename Record>
void keepLongest(std::vector<Record>& records, const Record& record) {
  // An id already in the list leaves it as it is, so the first copy stays even if a later one has
  // another duration.
  const auto same =
      std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == record.id; });
  if (same != records.end()) return;
  records.push_back(record);
  // Sorting before the cut puts the shortest last. With 90, 80, 70, 60 and 50 held, a 65 makes six
  // entries and the 50 is dropped; a 40 would itself be dropped.
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.duration > b.duration; });
  if (records.size() > TraceStore::kWorstPerMinute) records.pop_back();
}

} // namespace

std::string compositeKey(const structs::Metadata& metadata, const structs::Transaction& transaction) {
  return "_env_" + metadata.service.environment + "_servicename_" + metadata.service.name +
         "_transactionname_" + transaction.name + "_transactionregion_" + transaction.user_location.country;
}

std::size_t TraceStore::addEnvelope(std::string_view envelope, std::chrono::system_clock::time_point now) {
  json::JsonParser parser;
  auto outer = parser.parse(envelope);
  if (!outer || !outer->is_object()) return 0;
  std::string_view inner;
  if ((*outer)["Data"].get_string().get(inner) != simdjson::SUCCESS) return 0;
  json::JsonParser innerParser;
  auto document = innerParser.parse(inner);
  if (!document || !document->is_object()) return 0;
  std::string_view type;
  if ((*document)["data"]["type"].get_string().get(type) != simdjson::SUCCESS) return 0;
  const std::string minute = minuteOf(now);
  if (text::equalsIgnoreCase(type, "transaction")) {
    structs::PackagedTransaction batch;
    (void)json::decodeElement(batch, *document);
    MutexLock lock(mutex_);
    for (const auto& transaction : batch.data.data) addTransaction(transaction, batch.data.metadata, minute);
    if (!batch.data.data.empty()) latestMetadata_ = json::encodeJson(batch.data.metadata);
    return batch.data.data.size();
  }
  if (text::equalsIgnoreCase(type, "span")) {
    structs::PackagedSpan batch;
    (void)json::decodeElement(batch, *document);
    MutexLock lock(mutex_);
    for (const auto& span : batch.data.data) addSpan(span, minute);
    return batch.data.data.size();
  }
  return 0;
}

void TraceStore::addTransaction(const structs::Transaction& transaction, const structs::Metadata& metadata,
                                const std::string& minute) {
  if (transaction.id.empty()) return;
  // A repeated id overwrites the stored transaction and metadata, but keeps its place in the
  // eviction queue.
  auto [entry, added] = byTransaction_.try_emplace(transaction.id);
  entry->second.Metadata = metadata;
  entry->second.Transaction = transaction;
  if (!transaction.trace_id.empty()) traceToTransaction_[transaction.trace_id] = transaction.id;
  // Queueing only new ids keeps each held id in the queue once. The 20,001st distinct id pushes
  // out the one that was added first, along with its spans.
  if (added) {
    order_.push_back(transaction.id);
    while (order_.size() > kMaxTransactions) {
      const auto old = byTransaction_.find(order_.front());
      if (old != byTransaction_.end()) {
        traceToTransaction_.erase(old->second.Transaction.trace_id);
        byTransaction_.erase(old);
      }
      spansByTransaction_.erase(order_.front());
      order_.pop_front();
    }
  }
  keepLongest(worstByMinute_[minute][compositeKey(metadata, transaction)].transactions, transaction);
  // Spans that came before their transaction now have a channel too.
  const auto spans = spansByTransaction_.find(transaction.id);
  // These spans are ranked under the minute in which the transaction arrived, not their own. When
  // a transaction is sent again, the id check in keepLongest prevents double entries within a
  // minute.
  if (spans != spansByTransaction_.end()) {
    for (const auto& span : spans->second)
      keepLongest(
          worstByMinute_[minute][compositeKey(metadata, transaction) + "_spanname_" + span.name].spans, span);
  }
  while (worstByMinute_.size() > kHistoryMinutes) worstByMinute_.erase(worstByMinute_.begin());
}

void TraceStore::addSpan(const structs::Span& span, const std::string& minute) {
  // The parent id stands in as owner when the span carries no transaction id; with neither, the
  // span is dropped.
  const std::string& owner = !span.transaction_id.empty() ? span.transaction_id : span.parent_id;
  if (owner.empty()) return;
  // This creates the list even for an unknown owner, which is how early spans are kept for
  // addTransaction to pick up.
  auto& spans = spansByTransaction_[owner];
  if (std::none_of(spans.begin(), spans.end(), [&](const structs::Span& s) { return s.id == span.id; }))
    spans.push_back(span);
  const auto transaction = byTransaction_.find(owner);
  if (transaction != byTransaction_.end()) {
    const std::string channel = compositeKey(transaction->second.Metadata, transaction->second.Transaction) +
                                "_spanname_" + span.name;
    keepLongest(worstByMinute_[minute][channel].spans, span);
  }
}

std::optional<apmalert::TransactionCache> TraceStore::find(std::string_view id) const {
  MutexLock lock(mutex_);
  std::string transactionId(id);
  // A transaction id takes precedence; only when none matches is the text tried as a trace id.
  if (!byTransaction_.contains(transactionId)) {
    const auto trace = traceToTransaction_.find(transactionId);
    if (trace == traceToTransaction_.end()) return std::nullopt;
    transactionId = trace->second;
  }
  const auto found = byTransaction_.find(transactionId);
  // The id reached through a trace id may belong to a transaction no longer held, so this lookup
  // can still miss.
  if (found == byTransaction_.end()) return std::nullopt;
  apmalert::TransactionCache trace = found->second;
  const auto spans = spansByTransaction_.find(transactionId);
  if (spans != spansByTransaction_.end()) trace.Spans = spans->second;
  // Only the returned copy is sorted; the stored list stays in arrival order, which also decides
  // between equal timestamps.
  std::stable_sort(trace.Spans.begin(), trace.Spans.end(),
                   [](const structs::Span& a, const structs::Span& b) { return a.timestamp < b.timestamp; });
  return trace;
}

std::string TraceStore::latestMetadataJson() const {
  MutexLock lock(mutex_);
  return latestMetadata_;
}

std::string TraceStore::worstHistoryJson(std::chrono::system_clock::time_point now) const {
  const std::string oldest = minuteOf(now - std::chrono::minutes(kHistoryMinutes));
  std::string out;
  json::JsonWriter writer(out);
  writer.beginObject();
  MutexLock lock(mutex_);
  for (const auto& [minute, channels] : worstByMinute_) {
    // Eviction counts minutes that have records, not elapsed time, so old ones remain after a
    // quiet spell and are skipped here. At 10:25 the limit is 10:15, and that minute itself is
    // still written.
    if (minute < oldest) continue;
    writer.key(minute);
    writer.beginObject();
    for (const auto& [channel, worst] : channels) {
      writer.key(channel);
      writer.beginArray();
      for (const auto& transaction : worst.transactions) json::encodeValue(writer, transaction);
      for (const auto& span : worst.spans) json::encodeValue(writer, span);
      writer.endArray();
    }
    writer.endObject();
  }
  writer.endObject();
  return out;
}

} // namespace vantrel::tools
