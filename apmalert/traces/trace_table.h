#pragma once
// The two renderings of worst-transaction traces: a JSON text table that travels in alert records
// and an HTML table per trace that goes into alert e-mails. Both work on their arguments only and
// may be called from any thread.

#include <string>
#include <vector>

#include "structs/transaction_cache.h"
#include "util/error.h"

namespace vantrel::apmalert {

// The table {"headers", "type", "formatting", "data"} indented by two blanks: per trace a row for
// the transaction, then one row per span. Fails ("failed to marshal table output: ...") only for a
// duration that JSON cannot hold (NaN, infinity).
Result<std::string> ConvertTransactionCacheToTable(const std::vector<TransactionCache>& traces);

// One self-contained HTML table: a card with the transaction's name, id and time and one bar per
// transaction and span, placed by start offset and sized by duration relative to the transaction.
// Names, ids and times are HTML-escaped. A transaction duration of 0 gives span bars of width 0.
std::string GetTraceHtmlTable(const TransactionCache& trace);

} // namespace vantrel::apmalert
