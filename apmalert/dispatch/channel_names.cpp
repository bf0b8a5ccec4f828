/*
 * Reads channel names by plain, case-sensitive substring search for fixed markers. The functions
 * keep no state and return copies, so a result may outlive the name it came from. Type and
 * identifier are found independently and can differ: a transaction called "GET /memory" has type
 * "memory" but identifier "GET /memory".
 */
#include "dispatch/channel_names.h"

#include "alert_constants.h"

namespace vantrel::apmalert {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The piece between the first occurrence of `marker` and the next one (or the end of the text);
// false when the marker does not occur.
bool secondPiece(std::string_view text, std::string_view marker, std::string_view& piece) {
  const auto start = text.find(marker);
  if (start == std::string_view::npos) return false;
  piece = text.substr(start + marker.size());
  const auto next = piece.find(marker);
  if (next != std::string_view::npos) piece = piece.substr(0, next);
  return true;
}

} // namespace

bool isMetricChannel(std::string_view channelName) {
  return contains(channelName, kMetricsChannelMarker);
}

bool isSpanChannel(std::string_view channelName) {
  return contains(channelName, kSpanNameMarker);
}

std::string parentChannelName(std::string_view channelName) {
  // Without the marker find gives npos, and substr(0, npos) keeps the whole name.
  return std::string(channelName.substr(0, channelName.find(kSpanNameMarker)));
}

std::string getAlertTypeFromChannelName(std::string_view channelName) {
  // Tested before "memory", so a name containing both counts as cpu.
  if (contains(channelName, "cpu")) return "cpu";
  if (contains(channelName, "memory")) return "memory";
  return "transaction";
}

std::string getIdentifierFromChannelName(std::string_view channelName) {
  // A metric channel without "cpu" is reported as memory, whatever it measures.
  if (isMetricChannel(channelName)) return contains(channelName, "cpu") ? "cpu" : "memory";
  std::string_view afterName;
  if (!secondPiece(channelName, kTransactionNameMarker, afterName)) return "unknown";
  // The region is searched only within the piece, so
  // "_transactionname_A_transactionname_B_transactionregion_R" gives "unknown": the piece is just
  // "A".
  const auto region = afterName.find(kTransactionRegionMarker);
  if (region == std::string_view::npos) return "unknown";
  return std::string(afterName.substr(0, region));
}

std::string getTransactionNameFromCompositeKey(std::string_view channelName) {
  std::string_view afterName;
  if (!secondPiece(channelName, kTransactionNameMarker, afterName)) return {};
  return std::string(afterName.substr(0, afterName.find(kTransactionRegionMarker)));
}

double alertTypeCode(std::string_view alertType) {
  if (alertType == "cpu") return 3;
  if (alertType == "memory") return 2;
  // Any unrecognised type also gets the transaction code.
  return 1;
}

} // namespace vantrel::apmalert
