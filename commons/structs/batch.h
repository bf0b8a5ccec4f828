/*
 * Pairs two structs for each of the three record kinds: an outer one with the headers and the
 * profile key, and an inner one with the records, their shared metadata and a type text. Both
 * levels call their main member "data", so a record is reached as batch.data.data[i]. The JSON
 * code reads and writes them through jsonFields, which ties each key to a member. Nothing here
 * compares the type text with the record kind, so the caller picks the struct to decode into.
 */
#pragma once
// Batch envelopes: one raw message carries one batch of one record kind with its metadata.
// Generated layout: one field per JSON key, in the order the records are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "structs/metadata.h"
#include "structs/metricset.h"
#include "structs/span.h"
#include "structs/transaction.h"

namespace vantrel::structs {

// The metadata here belongs to the whole batch; a transaction also has its own, and neither is
// copied into the other on reading.
struct DataTransactionStruct {
  std::vector<structs::Transaction> data;
  structs::Metadata metadata;
  std::string type;

  // The order of the entries is the order of the keys in the output, and other code may compare
  // that text exactly, so moving an entry changes the result even though reading does not depend
  // on it.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &DataTransactionStruct::data),
                           json::field("metadata", &DataTransactionStruct::metadata),
                           json::field("type", &DataTransactionStruct::type));
  }
};

struct PackagedTransaction {
  structs::DataTransactionStruct data;
  // One name can have several values, hence a list for each; it can be empty when the value sent
  // was not a list.
  std::map<std::string, std::vector<std::string>> headers;
  std::string profile_key;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &PackagedTransaction::data),
                           json::field("headers", &PackagedTransaction::headers),
                           json::field("profile_key", &PackagedTransaction::profile_key));
  }
};

// The layout matches DataTransactionStruct except for the record type, so a change to the
// envelope's keys has to be made in all three inner structs.
struct DataSpanStruct {
  std::vector<structs::Span> data;
  structs::Metadata metadata;
  std::string type;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &DataSpanStruct::data),
                           json::field("metadata", &DataSpanStruct::metadata),
                           json::field("type", &DataSpanStruct::type));
  }
};

struct PackagedSpan {
  structs::DataSpanStruct data;
  std::map<std::string, std::vector<std::string>> headers;
  std::string profile_key;

  // No entry is marked kOmitEmpty, so the three keys are written even for an empty batch.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &PackagedSpan::data),
                           json::field("headers", &PackagedSpan::headers),
                           json::field("profile_key", &PackagedSpan::profile_key));
  }
};

struct DataMetricsStruct {
  // A metric set with a value of the wrong type stays in the list with that field empty, so the
  // size still matches what was sent.
  std::vector<structs::Metricset> data;
  structs::Metadata metadata;
  std::string type;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &DataMetricsStruct::data),
                           json::field("metadata", &DataMetricsStruct::metadata),
                           json::field("type", &DataMetricsStruct::type));
  }
};

// Decoding can report an error and still fill this struct, so a failed result does not mean that
// the batch is empty.
struct PackagedMetrics {
  structs::DataMetricsStruct data;
  std::map<std::string, std::vector<std::string>> headers;
  std::string profile_key;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &PackagedMetrics::data),
                           json::field("headers", &PackagedMetrics::headers),
                           json::field("profile_key", &PackagedMetrics::profile_key));
  }
};

} // namespace vantrel::structs
