#pragma once
// The texts of a failed-transaction alert: the unified stack trace of the error record (the
// exception's frames, then its cause chain depth first) and the summary of the failed request
// built from the transaction's trace.
//
// Both texts come from outside and can be arbitrarily large, so each is bounded: every section of
// the summary (id, method, URL, headers, body and the stack text) is cut to kSummarySectionLimit bytes, the
// title (which carries the request's URL) to kSummaryTitleLimit bytes, and the cause chain is followed
// kCauseDepthLimit levels deep; a cut leaves a visible mark. One error thus cannot make a mail of
// many megabytes or exhaust the stack while the text is built.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "structs/error_detail.h"
#include "structs/transaction.h"

namespace vantrel::apmalert {

inline constexpr std::size_t kSummarySectionLimit = 64 * 1024;
inline constexpr std::size_t kSummaryTitleLimit = 1024;
inline constexpr std::size_t kCauseDepthLimit = 64;
inline constexpr std::string_view kTruncatedMark = "\n... [truncated]";
inline constexpr std::string_view kTitleTruncatedMark = " ... [truncated]";
inline constexpr std::string_view kCausesTruncatedLine = "Caused by: ... [deeper causes truncated]\n";

struct FailureSummary {
  std::string title;
  std::string body;
};

// "<type>: <message>\n", one "    at <classname>[.<function>][ (<file>[:<line>])]\n" per frame and
// one "Caused by: <type>: <message>\n" per cause, depth first, without indent. Cut to
// kSummarySectionLimit bytes.
std::string BuildUnifiedTrace(const ErrorDetail& error);

// Appends one line per cause of `causes` and, right after each, the lines of its own causes, with
// `indent` before each line. `depth` counts the levels already written; below kCauseDepthLimit
// levels the rest of the chain becomes one kCausesTruncatedLine.
void appendCauses(std::string& out, const std::vector<ErrorCause>& causes, std::string_view indent,
                  std::size_t depth = 0);

// Title "[<method>] <full URL> returned <status>" (cut to kSummaryTitleLimit); the body lists time, status,
// id, method and URL, then the request headers, request body and response headers as JSON indented by two
// blanks (null when absent), the fixed "<response body not captured>" and the stack text.
FailureSummary getFailedTransactionSummary(std::string_view stackText,
                                           const structs::Transaction& transaction);

// `text` cut to at most `limit` bytes on a UTF-8 character boundary, followed by `mark` when it was
// longer.
std::string capSection(std::string text, std::size_t limit = kSummarySectionLimit,
                       std::string_view mark = kTruncatedMark);

} // namespace vantrel::apmalert
