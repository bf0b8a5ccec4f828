#include "holding.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <unordered_map>

#include "bus_publishing.h"
#include "constants.h"
#include "json/any.h"
#include "stream_envelope.h"
#include "util/ascii.h"
#include "util/time_text.h"
#include "util/value_text.h"

namespace vantrel::apmfeed {

using simdjson::dom::element;
using simdjson::dom::element_type;

namespace {

// The text of member `key` of `record` into `out`; false when it is absent or not a text.
bool textMember(element record, std::string_view key, std::string& out) {
  const std::optional<element> value = envelopeMember(record, key);
  if (!value || value->type() != element_type::STRING) return false;
  // value_unsafe does no check of its own and relies on the type test above. On a false return
  // `out` keeps what it had.
  out.assign(value->get_string().value_unsafe());
  return true;
}

// Serialises the record to text of its own, because an element points into its parser's document
// and is no longer valid after that parser's next parse.
HeldRecord heldRecord(element record) {
  HeldRecord held;
  json::appendElement(held.json, record);
  held.hasName = textMember(record, "name", held.name);
  held.hasId = textMember(record, "id", held.id);
  held.hasParentId = textMember(record, "parent_id", held.parentId);
  return held;
}

// The "id" texts of released records, in order.
std::vector<std::string> deconstructParentTransactions(std::span<const std::string> records) {
  std::vector<std::string> ids;
  // A parser of its own: releases run in another thread than holdItem, which uses the parser
  // members.
  json::JsonParser parser;
  for (const std::string& record : records) {
    auto parsed = parser.parse(record);
    std::string id;
    // A record that does not parse or has no text id is skipped; its spans then stay where they
    // are.
    if (parsed && textMember(*parsed, "id", id)) ids.push_back(std::move(id));
  }
  return ids;
}

// Keys in order of first appearance, each with the positions of its records.
struct Groups {
  std::vector<std::string> keys;
  std::vector<std::vector<std::size_t>> members;
  // Maps a key to its place in `keys` and `members`, which grow together and must stay the same
  // length.
  std::unordered_map<std::string, std::size_t> index;

  // Returns the group's place. Adding "a", "b", "a" at positions 0, 1, 2 returns 0, 1, 0 and
  // leaves keys [a, b] with members [[0, 2], [1]].
  std::size_t add(const std::string& key, std::size_t position) {
    auto [it, added] = index.try_emplace(key, keys.size());
    if (added) {
      keys.push_back(key);
      members.emplace_back();
    }
    members[it->second].push_back(position);
    return it->second;
  }
};

} // namespace

// Only 1 counts as true; 2 or -1 give false just as 0 does.
bool getBoolFromNumber(std::int64_t value) {
  return value == 1;
}

// 90 seconds become one minute and 59 become zero. At the limit, 9223372036 seconds are 153722867
// whole minutes, with 16 seconds cut off.
std::chrono::nanoseconds ToMinutes(std::int64_t seconds) {
  // The largest number of seconds that a duration counted in nanoseconds can hold.
  constexpr std::int64_t kMaxSeconds = 9223372036;
  if (seconds <= 0) return std::chrono::nanoseconds(0);
  // One second more would overflow the signed 64-bit nanosecond count. The maximum is returned as
  // it is, not cut to whole minutes.
  if (seconds > kMaxSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(seconds));
}

void stream(std::string_view message, PlainPublisher& publisher, logging::TaskLog& log) {
  log.info(texts::kForwarding);
  pub_external_redis_data(message, publisher, log);
}

// Keeps references only, so all five objects must outlive this one.
Holding::Holding(DataBuffer& buffer, ModuleCells& cells, PlainPublisher& publisher, AggQueue& aggregator,
                 logging::TaskLog& log)
    : buffer_(buffer), cells_(cells), publisher_(publisher), aggregator_(aggregator), log_(log) {}

// The outer object's "Data" is a text that holds JSON again; its "data" object in turn holds the
// "type" and the "data" list of records. A wrong shape at any level ends the item here.
void Holding::holdItem(std::string_view item) {
  auto outer = parseEnvelopeObject(outer_, item);
  if (!outer) {
    log_.error(outer.error().message());
    return;
  }
  const std::optional<element> data = envelopeMember(*outer, "Data");
  if (!data || data->type() != element_type::STRING) {
    log_.error(texts::kCastError);
    return;
  }
  // A second parser is needed because `outer` is still read below for its "Topic"; parsing with
  // outer_ again would invalidate it.
  auto inner = parseEnvelopeObject(inner_, data->get_string().value_unsafe());
  if (!inner) {
    log_.error(inner.error().message());
    return;
  }
  const std::optional<element> payload = envelopeMember(*inner, "data");
  if (!payload || payload->type() != element_type::OBJECT) {
    log_.warning(texts::kDroppingHeldItem);
    return;
  }
  // Runs before the type and list checks, so an item that is dropped further down can still supply
  // the topic, profile key and metadata.
  captureStreamValues(*outer, *inner, payload);

  const std::optional<element> type = envelopeMember(*payload, "type");
  if (!type) return;
  const std::optional<element> records = envelopeMember(*payload, "data");
  if (!records || records->type() != element_type::ARRAY) {
    log_.warning(texts::kDataNotList);
    return;
  }
  std::vector<element> objects;
  const simdjson::dom::array items = records->get_array().value_unsafe();
  for (const element record : items) {
    // Entries that are not objects, such as 7 or null, are left out without a log line; the rest
    // of the batch goes on.
    if (record.type() == element_type::OBJECT) objects.push_back(record);
  }
  const bool typeIsText = type->type() == element_type::STRING;
  const std::string_view typeName = typeIsText ? type->get_string().value_unsafe() : std::string_view();
  std::string typeText;
  if (typeIsText) {
    typeText = typeName;
  } else {
    // A type that is not text is rendered as JSON for the log line only, for example 7; the item
    // ends right after that line.
    json::appendElement(typeText, *type);
  }
  log_.info(text::joinPieces(texts::kProcessingType, typeText, texts::kProcessingTypeEnd));
  if (objects.empty() || !typeIsText) return;

  // This comparison ignores case while the one for transactions and spans is exact: "MetricSet" is
  // held, "Transaction" is logged and then dropped.
  if (text::equalsIgnoreCase(typeName, "metricset")) {
    // The whole batch is one entry under one category, so there is a single answer and the
    // original item can be forwarded unchanged.
    Result<bool> needToStream = buffer_.Add("metricset", marshalBatch(objects));
    if (!needToStream) {
      log_.warning(text::joinPieces(texts::kHoldWriteFailed, "metricset", needToStream.error()));
    } else if (*needToStream) {
      stream(item, publisher_, log_);
    }
    return;
  }
  if (typeName != "transaction" && typeName != "span") return;

  std::string headers;
  const std::optional<element> headersValue = envelopeMember(*inner, "headers");
  if (headersValue && headersValue->type() == element_type::OBJECT) {
    json::appendElement(headers, *headersValue);
  } else {
    headers = kEmptyHeaders;
  }
  std::vector<HeldRecord> held;
  held.reserve(objects.size());
  for (const element record : objects) held.push_back(heldRecord(record));
  if (typeName == "transaction") {
    handleTransactions(held, headers);
  } else {
    handleSpans(held, headers);
  }
}

// Captures until both topic and profile key are non-empty. While either is empty, each item may
// replace the other one: an item without a "profile_key" sets the topic, and the next item's topic
// overwrites it. Metadata is stored member by member, so names from earlier items stay unless they
// come again.
void Holding::captureStreamValues(element outer, element inner, std::optional<element> payload) {
  if (!cells_.GlobalPayloadTopic.loadOr().empty() && !cells_.GlobalPayloadProfileKey.loadOr().empty()) return;
  std::string value;
  if (textMember(outer, "Topic", value)) cells_.GlobalPayloadTopic.store(value);
  if (textMember(inner, "profile_key", value)) cells_.GlobalPayloadProfileKey.store(value);
  const std::optional<element> metadata = payload ? envelopeMember(*payload, "metadata") : std::nullopt;
  if (metadata && metadata->type() == element_type::OBJECT) {
    const simdjson::dom::object members = metadata->get_object().value_unsafe();
    for (auto [key, member] : members) {
      cells_.GlobalPayloadMetadata.store(std::string(key), json::toAny(member));
    }
  }
}

bool Holding::aggregate(std::string_view type, const std::string& json) {
  return aggregator_.push(AggData{std::string(type), json});
}

// Works in three passes: group by name, write all groups in one call, then go through the records
// in arrival order to publish or aggregate them. Spans of the published ones follow at the end in
// one call.
void Holding::handleTransactions(std::span<const HeldRecord> records, std::string_view headersJson) {
  // One write per name for the whole batch; each record then follows its name's answer.
  Groups byName;
  // The default 0 is also a real group, so groupOf may be used only for records that have a name.
  std::vector<std::size_t> groupOf(records.size(), 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // This key must match the one releaseData builds: type "transaction" and name "GET /" give
    // "transaction:GET /" in both places.
    if (records[i].hasName) groupOf[i] = byName.add("transaction:" + records[i].name, i);
  }
  std::vector<CategoryRecords> groups(byName.keys.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups[g].category = byName.keys[g];
    for (const std::size_t i : byName.members[g]) groups[g].records.push_back(records[i].json);
  }
  const std::vector<Result<bool>> answers = buffer_.AddGroups(groups);
  for (std::size_t g = 0; g < answers.size(); ++g) {
    if (!answers[g])
      log_.warning(text::joinPieces(texts::kHoldWriteFailed, groups[g].category, answers[g].error()));
  }

  std::vector<std::string> streamedIds;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const HeldRecord& record = records[i];
    if (!record.hasName) continue;
    const Result<bool>& needToStream = answers[groupOf[i]];
    if (needToStream && *needToStream) {
      const std::string message =
          buildStreamMessage("transaction", std::span(&record.json, 1), headersJson, cells_);
      // A transaction without an id is still published, but there is no key under which its spans
      // could be found.
      if (record.hasId) {
        log_.info(
            text::joinPieces(texts::kSendingTransaction, record.name, texts::kTransactionIdIs, record.id));
        streamedIds.push_back(record.id);
      }
      stream(message, publisher_, log_);
    } else {
      log_.info(text::joinPieces(texts::kStoringTransaction, record.name));
      if (!aggregate(kTransactionRecordType, record.json)) return;
    }
  }
  if (!streamedIds.empty()) streamSpansData(headersJson, streamedIds);
}

// Stores the spans under their parents and reads the parents' release marks in the same call.
// Spans of a marked parent are then taken out again by streamSpansData together with others still
// held for it; the rest go to aggregation.
void Holding::handleSpans(std::span<const HeldRecord> records, std::string_view /*headersJson*/) {
  Groups byParent;
  std::vector<DataBuffer::HashEntry> writes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const HeldRecord& record = records[i];
    // The parent id forms the hash key and the span id the field in it, so a span lacking either
    // is neither stored nor aggregated.
    if (!record.hasParentId || !record.hasId) continue;
    writes.push_back({"spans:" + record.parentId, record.id, record.json});
    byParent.add(record.parentId, i);
  }
  if (byParent.keys.empty()) return;
  std::vector<std::string> marks;
  marks.reserve(byParent.keys.size());
  // Built in the order of byParent.keys, because the answers are matched to the parents by
  // position.
  for (const std::string& parent : byParent.keys) marks.push_back("blacklist:" + parent);

  auto reads = buffer_.appendAndRead(writes, marks);
  std::vector<std::string> released;
  for (std::size_t p = 0; p < byParent.keys.size(); ++p) {
    const std::string& parent = byParent.keys[p];
    // Turns a failure of the whole call into the same error for this parent, so the code below
    // handles one kind of result.
    const Result<std::vector<std::string>> read =
        reads ? std::move((*reads)[p]) : Result<std::vector<std::string>>(reads.error());
    // A non-empty answer means that the mark exists and the parent was released.
    if (read && !read->empty()) {
      log_.info(text::joinPieces(texts::kSendingSpans, parent));
      released.push_back(parent);
    } else {
      log_.info(text::joinPieces(texts::kStoringSpans, parent));
      for (const std::size_t i : byParent.members[p]) {
        if (!aggregate(kSpanRecordType, records[i].json)) return;
      }
    }
    if (!read) {
      // Without the mark it is unknown whether the transaction was released: the spans stay held
      // (and aggregated) and the spans of released parents wait for the next release.
      log_.warning(text::joinPieces(texts::kBlacklistReadFailed, parent, read.error()));
      return;
    }
  }
  if (!released.empty()) streamSpansData(kNoHeaders, released);
}

void Holding::streamSpansData(std::string_view headersJson, std::span<const std::string> transactionIds) {
  if (transactionIds.empty()) return;
  std::vector<DataBuffer::MarkAndTake> items;
  items.reserve(transactionIds.size());
  // For id "t1" this marks field "t1" in "blacklist:t1" and takes the spans from "spans:t1".
  for (const std::string& id : transactionIds) items.push_back({"blacklist:" + id, id, "spans:" + id});
  auto taken = buffer_.markAndTake(items);
  if (!taken) {
    // Names only the first id, which exists because an empty list returned at the top.
    log_.warning(text::joinPieces(texts::kSpanReadFailed, transactionIds.front(), taken.error()));
    return;
  }
  // Every id's spans were taken out of Redis in its own step: publish all that were, even when
  // another id's failed, so that nothing taken is lost.
  std::vector<std::string> spans;
  for (std::size_t i = 0; i < taken->size(); ++i) {
    Result<std::vector<std::string>>& values = (*taken)[i];
    if (!values) {
      log_.warning(text::joinPieces(texts::kSpanReadFailed, transactionIds[i], values.error()));
      continue;
    }
    spans.insert(spans.end(), std::make_move_iterator(values->begin()),
                 std::make_move_iterator(values->end()));
  }
  // With no spans held, nothing is published; releaseData, by contrast, sends its message even
  // without records.
  if (spans.empty()) return;
  stream(buildStreamMessage("span", spans, headersJson, cells_), publisher_, log_);
}

// An empty name selects the bare type as category, as metric sets use it: "metricset" and not
// "metricset:".
void Holding::releaseData(std::string_view dataType, std::string_view dataName) {
  log_.info(text::joinPieces(texts::kReleaseReceived, dataType, texts::kReleaseName, dataName));
  const std::string key = dataName.empty() ? std::string(dataType) : fmt::format("{}:{}", dataType, dataName);
  Result<ReleasedRecords> released = buffer_.Release(key);
  if (!released) {
    log_.warning(
        text::joinPieces(texts::kReleasePullFailed, key, texts::kReleasePullFailedErr, released.error()));
    return;
  }
  // Unread lists and failed minutes are only logged; the records that were read are still
  // published below.
  for (const std::string& list : released->unreadLists)
    log_.warning(text::joinPieces(texts::kReleaseListUnread, list));
  for (const std::string& failure : released->failures)
    log_.warning(text::joinPieces(texts::kReleaseMinuteFailed, failure));
  const std::string message = buildStreamMessage(dataType, released->records, kEmptyHeaders, cells_);
  const std::vector<std::string> ids = deconstructParentTransactions(released->records);
  streamSpansData(kNoHeaders, ids);
  marshalAndPublishToStream(message);
}

// Unlike stream, publishes without the forwarding log line.
void Holding::marshalAndPublishToStream(const std::string& message) {
  pub_external_redis_data(message, publisher_, log_);
}

void runDatastore(GenericQueue& redisRawData, const config::ConfigStruct& configuration, ModuleCells& cells,
                  Holding& holding, PlainPublisher& publisher, logging::TaskLog& log) {
  log.info(texts::kDataStoreStart);
  cells.GlobalPayloadTopic.store("");
  cells.GlobalPayloadProfileKey.store("");
  const bool holdMode = getBoolFromNumber(configuration.Osric_Code.Mode);
  const std::chrono::nanoseconds window = ToMinutes(configuration.Osric_Code.Mode_Storage.Max_Secs);
  log.info(text::joinPieces(texts::kHoldModeIs, holdMode, texts::kWindowIs, text::durationText(window)));
  // Forwarding logs two lines per message: they are written together, before the next is taken.
  logging::MessageLog messageLog(log);
  for (;;) {
    messageLog.flush();
    std::optional<GenericData> item = redisRawData.pop();
    if (!item) return;
    if (holdMode) {
      holding.holdItem(item->Data);
    } else {
      stream(item->Data, publisher, messageLog);
    }
  }
}

} // namespace vantrel::apmfeed
