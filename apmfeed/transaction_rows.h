#pragma once
// Monitor rows from transactions: the field rules by transaction kind.

#include <cstdint>
#include <string>
#include <string_view>

#include "feed_records.h"
#include "structs/data_store.h"
#include "structs/feed.h"
#include "structs/transaction.h"

namespace vantrel::apmfeed {

// Completes a row whose batch fields are filled: times, names, kind rules and the browser
// fields. Records the transaction's id and name in `transactionNames` for the span feed. The
// feeds build rows from feed records; a full record gives the same row.
void addTransactionInfo(structs::MonitorFeed& row, const feedrecords::Transaction& transaction,
                        DataStore& transactionNames);
void addTransactionInfo(structs::MonitorFeed& row, const structs::Transaction& transaction,
                        DataStore& transactionNames);

// Row fields by kind (the rules of field_rules.h); the views point into `transaction`.
std::string_view getMethod(const structs::Transaction& transaction);
std::string_view getRequestEndpoint(const structs::Transaction& transaction);
std::string_view getAddress(const structs::Transaction& transaction);
std::int64_t getPort(const structs::Transaction& transaction);
std::int64_t getResponseStatusCode(const structs::Transaction& transaction);
// The request and response headers as compact JSON ("null" when absent or null, "{}" when
// present but empty), for the type "request" exactly; empty text for every other type.
std::string getRequestHeaders(const structs::Transaction& transaction);
std::string getResponseHeader(const structs::Transaction& transaction);

} // namespace vantrel::apmfeed
