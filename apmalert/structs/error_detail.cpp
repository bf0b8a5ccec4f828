/*
 * Fills an ErrorDetail from one JSON payload; on failure the caller gets the error, never a
 * half-filled record.
 */
#include "structs/error_detail.h"

#include "json/decode.h"

namespace vantrel::apmalert {

Result<ErrorDetail> decodeErrorDetail(std::string_view payload) {
  ErrorDetail detail;
  if (auto decoded = json::decodeJson(detail, payload); !decoded) return std::move(decoded).error();
  return detail;
}

} // namespace vantrel::apmalert
