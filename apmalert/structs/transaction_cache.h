#pragma once
// One trace as the local trace service delivers it: a transaction with its spans and the
// metadata of the service that produced it.

#include <tuple>
#include <vector>

#include "json/record.h"
#include "structs/metadata.h"
#include "structs/span.h"
#include "structs/transaction.h"

namespace vantrel::apmalert {

struct TransactionCache {
  structs::Metadata Metadata;
  structs::Transaction Transaction;
  std::vector<structs::Span> Spans; // in the service's order

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("metadata", &TransactionCache::Metadata),
                           json::field("transaction", &TransactionCache::Transaction),
                           json::field("spans", &TransactionCache::Spans));
  }
};

} // namespace vantrel::apmalert
