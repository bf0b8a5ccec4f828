#include "traces/trace_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "json/decode.h"

namespace vantrel::apmalert {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* userData) {
  static_cast<std::string*>(userData)->append(data, size * count);
  return size * count;
}

bool fitsInHeader(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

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

} // namespace

Result<TransactionCache> GetTraces(std::string_view url, std::string_view id,
                                   std::chrono::milliseconds limit) {
  initCurlOnce();
  // An id comes from outside; a line break in it would add headers of its own to the request.
  if (!fitsInHeader(id)) return Error("creating request: the id contains a line break");
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return Error("creating request: cannot create an HTTP handle");
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Transaction-Id: " + std::string(id)).c_str()));
  if (!headers) return Error("creating request: cannot build the headers");

  std::string body;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  const std::string urlText(url);
  curl_easy_setopt(h, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    const std::string cause = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return Error("doing GET request: " + cause);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return Error("unexpected status " + std::to_string(status) + ": " + body);
  return decodeTrace(body);
}

} // namespace vantrel::apmalert
