#pragma once
// The texts of a threshold alert: severity word, one-line description and the detail block of the
// most recent worst transaction or span. Pure functions of their arguments.

#include <string>
#include <string_view>

#include "structs/metadata.h"
#include "structs/span.h"
#include "structs/transaction.h"

namespace vantrel::apmalert {

// "hard": "critical" from 1.8 x threshold on, else "high"; other types: "medium" or "low".
std::string getSeverity(std::string_view notificationType, double average, double threshold);

struct AlertInformation {
  std::string description;
  std::string rootCause;
  std::string severity;
};

// "[type] name normally operates at <threshold> milliseconds currently operating at <average>
// milliseconds" with five decimals; the detail block as root cause.
AlertInformation getAlertInformation(const structs::Transaction& transaction, double threshold,
                                     double average, std::string_view notificationType,
                                     const structs::Metadata& metadata);
AlertInformation getSpanAlertInformation(const structs::Span& span, double threshold, double average,
                                         std::string_view notificationType,
                                         const structs::Metadata& metadata);

// Detail blocks: a header, the record's time (UTC), host, name, type and ids, request or span
// context lines, duration and outcome, framed by lines of 80 "=". Lines of the span block whose
// value is empty are left out, except "Parent ID".
std::string formatAlert(const structs::Transaction& transaction, const structs::Metadata& metadata);
std::string formatSpanAlert(const structs::Span& span, const structs::Metadata& metadata);

} // namespace vantrel::apmalert
