/*
 * Builds the stack trace text from an error record, and the title and body of the alert from the
 * transaction. The trace is gathered in one string, first frames and then causes, and cut at the
 * end; the summary takes it as plain text and cuts each variable-length section by itself. The
 * gathering loops stop only after the string has passed the section limit, so the final cut still
 * sees an overlong text and adds its mark.
 */
#include "failed/failure_summary.h"

#include <fmt/format.h>

#include "json/any.h"
#include "json/indent.h"
#include "util/time_text.h"
#include "util/utf8.h"

namespace vantrel::apmalert {
namespace {

constexpr std::string_view kResponseBodyNotCaptured = "<response body not captured>";

// A free-form value as JSON indented by two blanks; null stays "null".
std::string indentedJson(const nlohmann::json& value) {
  // Cut after indenting, so a long value can end in the middle of its JSON: the result is for
  // reading, not for parsing.
  return capSection(json::indentJson(json::encodeAny(value), "  "));
}

std::string indentedHeaders(const std::optional<json::AnyMap>& headers) {
  // Absent headers read "null"; headers that are present but empty still go through the object
  // below.
  if (!headers) return "null";
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : *headers) object[key] = value;
  return indentedJson(object);
}

} // namespace

std::string capSection(std::string text, std::size_t limit, std::string_view mark) {
  if (text.size() <= limit) return text;
  // The mark is added on top of the limit: a cut section can reach 65,536 + 16 = 65,552 bytes.
  // With "aé" and a limit of 2, only "a" is kept before the mark.
  text.resize(text::utf8PrefixLength(text, limit));
  text += mark;
  return text;
}

void appendCauses(std::string& out, const std::vector<ErrorCause>& causes, std::string_view indent,
                  std::size_t depth) {
  if (causes.empty()) return;
  // Depths 0 to 63 are written and depth 64 becomes the truncation line, which bounds the
  // recursion. The empty check comes first, so a chain of exactly 64 levels gets no such line.
  if (depth >= kCauseDepthLimit) {
    out += indent;
    out += kCausesTruncatedLine;
    return;
  }
  for (const ErrorCause& cause : causes) {
    // A chain cut to the section size needs no more lines.
    if (out.size() > kSummarySectionLimit) return;
    out += fmt::format("{}Caused by: {}: {}\n", indent, cause.type, cause.message);
    // Recursing before the next sibling gives the depth-first order. The indent is passed on
    // unchanged, so nesting does not show.
    appendCauses(out, cause.cause, indent, depth + 1);
  }
}

std::string BuildUnifiedTrace(const ErrorDetail& error) {
  const ErrorException& exception = error.exception;
  std::string out = fmt::format("{}: {}\n", exception.type, exception.message);
  for (const ErrorFrame& frame : exception.stacktrace) {
    // Needs ">" and not ">=": a text of exactly the limit would be left unmarked by capSection
    // although frames were dropped.
    if (out.size() > kSummarySectionLimit) break;
    out += "    at ";
    out += frame.classname;
    if (!frame.function.empty()) {
      out += '.';
      out += frame.function;
    }
    if (!frame.filename.empty()) {
      if (frame.lineno < 1) {
        out += fmt::format(" ({})", frame.filename);
      } else {
        out += fmt::format(" ({}:{})", frame.filename, frame.lineno);
      }
    }
    out += '\n';
  }
  appendCauses(out, exception.cause, "");
  return capSection(std::move(out));
}

FailureSummary getFailedTransactionSummary(std::string_view stackText,
                                           const structs::Transaction& transaction) {
  const structs::ContextRequest& request = transaction.context.request;
  const structs::ContextResponse& response = transaction.context.response;
  FailureSummary summary;
  // The URL may be cut here at the smaller title limit, while the body has its own line for it
  // with the larger one.
  summary.title =
      capSection(fmt::format("[{}] {} returned {}", request.method, request.url.full, response.status_code),
                 kSummaryTitleLimit, kTitleTruncatedMark);
  summary.body = fmt::format(
      "Timestamp: {}\nStatus Code: {}\nTransaction ID: {}\nRequest Method: {}\nFull URL: {}\n\n"
      "--- Request Headers ---\n{}\n\n--- Request Body ---\n{}\n\n--- Response Headers ---\n{}\n\n"
      "--- Response Body ---\n{}\n\n--- Stack Trace ---\n{}\n",
      text::rfc3339Utc(text::fromUnixMicros(transaction.timestamp)), response.status_code,
      capSection(transaction.id), capSection(request.method), capSection(request.url.full),
      indentedHeaders(request.headers), indentedJson(request.body), indentedHeaders(response.headers),
      kResponseBodyNotCaptured, capSection(std::string(stackText)));
  return summary;
}

} // namespace vantrel::apmalert
