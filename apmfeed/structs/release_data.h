#pragma once
// A release request on "ReleaseData": the record type to release and, for transactions, the
// transaction name (empty selects the whole type).

#include <string>
#include <tuple>

#include "json/record.h"

namespace vantrel::apmfeed {

struct ReleaseData {
  std::string data_type;
  std::string data_name;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data_type", &ReleaseData::data_type),
                           json::field("data_name", &ReleaseData::data_name));
  }
};

} // namespace vantrel::apmfeed
