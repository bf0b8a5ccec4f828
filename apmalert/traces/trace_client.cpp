#include "traces/trace_client.h"

#include <string>
#include <utility>

#include "json/decode.h"
#include "platform/http_client.h"

namespace vantrel::apmalert {

Result<TransactionCache> decodeTrace(std::string_view body) {
  json::JsonParser outerParser;
  auto outer = outerParser.parse(body);
  if (!outer) return Error::wrap("decoding JSON: ", std::move(outer).error());
  std::string_view inner;
  if (outer->get_string().get(inner) != simdjson::SUCCESS)
    return Error("decoding JSON: the answer is not a JSON string");
  json::JsonParser innerParser;
  auto element = innerParser.parse(inner);
  if (!element) return Error::wrap("decoding JSON: ", std::move(element).error());
  if (!element->is_object()) return Error("decoding JSON: the trace is not a JSON object");
  TransactionCache trace;
  (void)json::decodeElement(trace, *element); // wrong-typed members stay empty
  return trace;
}

Result<TransactionCache> GetTraces(std::string_view url, std::string_view id,
                                   std::chrono::milliseconds limit) {
  // The HTTP client refuses a header value with a line break, so an id cannot add headers.
  auto response = platform::httpGet(url, {{"Transaction-Id", std::string(id)}}, limit);
  switch (response.failure) {
    case platform::HttpFailure::kRequest:
      return Error::wrap("creating request: ", std::move(*response.error));
    case platform::HttpFailure::kTransport:
      return Error::wrap("doing GET request: ", std::move(*response.error));
    case platform::HttpFailure::kBody:
      // An unreadable body still reports the status; with 200 it is a trace that cannot be read.
      if (response.status != 200) break;
      return Error::wrap("decoding JSON: ", std::move(*response.error));
    case platform::HttpFailure::kNone:
      break;
  }
  if (response.status != 200)
    return Error("unexpected status " + std::to_string(response.status) + ": " + response.body);
  return decodeTrace(response.body);
}

} // namespace vantrel::apmalert
