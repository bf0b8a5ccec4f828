#pragma once
// HTTP GET with request headers and one deadline for the whole exchange, over libcurl.
//
// Threads: httpGet may be called from any number of threads at once; every call uses its own
// transfer handle, and the library's global set-up runs once, on first use.
// Redirects are not followed (a 3xx answer is returned as it is), so request headers, which may
// carry credentials, only ever go to the host named in the URL. Only http and https URLs are used.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vantrel::platform {

struct HttpHeader {
  std::string name;  // sent as given, e.g. "Client-Id"
  std::string value; // never appears in an error text
};

// How far an exchange got before it failed.
enum class HttpFailure {
  kNone,
  kRequest,   // the request could not be built (bad URL, a header with a line break, ...)
  kTransport, // no answer: no connection, TLS failure, deadline passed before the status line
  kBody,      // the status line arrived but the body could not be read whole (status is set)
};

struct HttpResponse {
  long status = 0;  // the HTTP status code; 0 when no status line arrived
  std::string body; // the whole body when failure is kNone
  HttpFailure failure = HttpFailure::kNone;
  std::optional<Error> error; // set exactly when failure is not kNone

  bool ok() const { return failure == HttpFailure::kNone; }
};

// GETs `url` with `headers` and no body. `timeout` bounds everything from name lookup to the last
// byte of the body; a timeout of zero or less is a deadline that has already passed. Any status
// code counts as an answer (failure kNone); judging it is the caller's business. Never throws.
HttpResponse httpGet(std::string_view url, const std::vector<HttpHeader>& headers,
                     std::chrono::milliseconds timeout);

} // namespace vantrel::platform
