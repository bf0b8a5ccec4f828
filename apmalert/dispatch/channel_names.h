#pragma once
// What the alert module reads from a channel name of the AI engine (its markers are in
// alert_constants.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::apmalert {

bool isMetricChannel(std::string_view channelName);
bool isSpanChannel(std::string_view channelName);

// The transaction channel a span channel belongs to: the text before the first "_spanname_";
// other names unchanged.
std::string parentChannelName(std::string_view channelName);

// "cpu" if the name contains "cpu" anywhere, else "memory" if it contains "memory", else
// "transaction".
std::string getAlertTypeFromChannelName(std::string_view channelName);

// Metric channels: "cpu" or "memory". Others: the transaction name between "_transactionname_"
// and "_transactionregion_", or "unknown" when one of the markers is missing.
std::string getIdentifierFromChannelName(std::string_view channelName);

// The transaction name after the first "_transactionname_" up to the next
// "_transactionregion_" (the rest of the name without one); empty without "_transactionname_".
std::string getTransactionNameFromCompositeKey(std::string_view channelName);

// The code of an alert type in the alert record's "temp_15": 1 transaction, 2 memory, 3 cpu.
double alertTypeCode(std::string_view alertType);

} // namespace vantrel::apmalert
