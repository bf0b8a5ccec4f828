/*
 * Records for one group of samples, with Metricset at the root. Its map leads from a sample name
 * to a SampleValue, and by-value records beside it describe the transaction and span. The
 * jsonFields() lists pair keys with members, and json::kOmitEmpty marks the keys that may be left
 * out.
 */
#pragma once
// A metric set: named samples with the transaction or span they belong to.
// Generated layout: one field per JSON key, in the order the records are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "structs/context.h"

namespace vantrel::structs {

struct SampleValue {
  // Null until assigned, and not marked kOmitEmpty, so a sample that fills only counts and values
  // still has a "value" key.
  nlohmann::json value;
  std::string type;
  std::string unit;
  // The type does not tie the length of counts to that of values, so code that pairs them by index
  // has to compare the sizes first.
  std::vector<std::int64_t> counts;
  std::vector<double> values;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("value", &SampleValue::value),
                           json::field("type", &SampleValue::type, json::kOmitEmpty),
                           json::field("unit", &SampleValue::unit, json::kOmitEmpty),
                           json::field("counts", &SampleValue::counts, json::kOmitEmpty),
                           json::field("values", &SampleValue::values, json::kOmitEmpty));
  }
};

struct MetricsetTransaction {
  std::string type;
  std::string name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("type", &MetricsetTransaction::type),
                           json::field("name", &MetricsetTransaction::name));
  }
};

struct MetricsetSpan {
  std::string type;
  std::string subtype;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("type", &MetricsetSpan::type),
                           json::field("subtype", &MetricsetSpan::subtype));
  }
};

struct Faas {
  bool coldstart = false;
  std::string execution;
  std::string id;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("coldstart", &Faas::coldstart),
                           json::field("execution", &Faas::execution), json::field("id", &Faas::id));
  }
};

struct Metricset {
  // std::map keeps names unique and sorted, so samples come out in name order, not in the order
  // added. operator[] with an unknown name inserts a blank sample.
  std::map<std::string, structs::SampleValue> samples;
  json::AnyMap tags;
  structs::MetricsetTransaction MetricsetTransaction;
  structs::MetricsetSpan MetricsetSpan;
  // GetTimestamp() is const, so its fallback is not stored here: the encoded "timestamp" stays 0,
  // and two calls can return different times.
  std::int64_t timestamp = 0;
  // Optional, so that no record at all differs from a record whose coldstart is false.
  std::optional<structs::Faas> faas;

  // "timestamp" when it is set, else the current time (microseconds since the epoch).
  std::int64_t GetTimestamp() const;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("samples", &Metricset::samples), json::field("tags", &Metricset::tags),
                           json::field("MetricsetTransaction", &Metricset::MetricsetTransaction),
                           json::field("MetricsetSpan", &Metricset::MetricsetSpan),
                           json::field("timestamp", &Metricset::timestamp),
                           json::field("faas", &Metricset::faas, json::kOmitEmpty));
  }
};

} // namespace vantrel::structs
