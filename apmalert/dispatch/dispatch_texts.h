/*
 * Holds the dispatch's fixed texts as compile-time constants, which cost no allocation and are
 * shared across translation units because they are inline. Changing a character changes what peers
 * receive or log readers match, so treat spelling, spaces and line breaks as part of the
 * interface.
 */
#pragma once
// Channel names, keys and log texts of the alert dispatch, spelled exactly as peers and log
// readers expect them.

#include <string_view>

namespace vantrel::apmalert {

inline constexpr std::string_view kReleaseDataChannel = "ReleaseData";
inline constexpr std::string_view kAlertRecordChannel = "APPLICATION_MONITORING_METRICS_JSON";
inline constexpr std::string_view kProfileKeyKey = "profile_key";

inline constexpr std::string_view kWorstTransactionsLog = "Worst transactions - ";
inline constexpr std::string_view kWorstTransactionsError =
    "Error while getting top worst transactions. Error - ";
inline constexpr std::string_view kEmptyListReturned = "empty list returned";

// The alert log pieces carry their own leading line breaks, and labels end in " - ", so a value
// can follow directly without added separators.
inline constexpr std::string_view kAlertLogStart = "\n************ Alert ***************\nChannel Name - ";
inline constexpr std::string_view kAlertLogSeverity = "\nSeverity - ";
inline constexpr std::string_view kAlertLogDescription = "\nDescription - ";
inline constexpr std::string_view kReleaseDone = "\nDone with Agent to release historical data flow";
inline constexpr std::string_view kSkeldDone = "\nDone with skeld alert flow";
inline constexpr std::string_view kEmailDone = "\nDone - with Email flow formatted - ";
inline constexpr std::string_view kAlertLogEnd = "\n************ Completed Alert flow ***************\n\n";

inline constexpr std::string_view kSmtpError = "[SMTP - ERROR] Error while trying to send email. Error: ";
inline constexpr std::string_view kSmtpSent = "[SMTP] Email Sent Successfully to: ";

} // namespace vantrel::apmalert
