#pragma once
// The request on "ReleaseData" that asks the data module to release the raw records it holds for
// one channel.

#include <string>
#include <tuple>

#include "json/record.h"

namespace vantrel::apmalert {

struct ReleaseData {
  std::string data_type; // "transaction" or "metricset"
  std::string data_name; // the transaction name; empty selects the whole type

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data_type", &ReleaseData::data_type),
                           json::field("data_name", &ReleaseData::data_name));
  }
};

} // namespace vantrel::apmalert
