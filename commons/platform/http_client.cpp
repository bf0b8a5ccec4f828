/*
 * Performs one blocking GET per call through libcurl and turns each outcome into an HttpResponse
 * value. httpGet checks the URL, then the headers, then the timeout, and creates a transfer handle
 * only after these pass, so a rejected request causes no network traffic. The body is appended
 * straight into the response that is returned on success; a failure is built afresh by failed(),
 * which leaves a partly received body behind.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "util/quote.h"

namespace vantrel::platform {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Leaves the body empty and sets the error, as HttpResponse promises for a failure; only a
// cut-short body passes a status.
HttpResponse failed(HttpFailure failure, std::string message, long status = 0) {
  HttpResponse response;
  response.status = status;
  response.failure = failure;
  response.error = Error(std::move(message));
  return response;
}

bool hasLineBreakOrNul(std::string_view text) {
  // The length 3 is needed: without it the view would end before the NUL and not search for it. A
  // line break would start another header, and a NUL would cut the line short at c_str().
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Checks the URL the way the transfer will read it, so that a malformed URL is a request that
// cannot be built rather than a transport failure.
std::optional<std::string> urlProblem(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return "out of memory";
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) return fmt::format("parse {}: {}", text::quote(url), curl_url_strerror(code));
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return "URL without scheme";
  const std::string schemeText = scheme;
  curl_free(scheme);
  if (schemeText != "http" && schemeText != "https") {
    return fmt::format("unsupported protocol scheme {}", text::quote(schemeText));
  }
  return std::nullopt;
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // curl calls this once per piece of the body and aborts the transfer if fewer bytes are reported
  // than it passed.
  return size * count;
}

} // namespace

HttpResponse httpGet(std::string_view url, const std::vector<HttpHeader>& headers,
                     std::chrono::milliseconds timeout) {
  initCurlOnce();
  const std::string urlText(url);
  if (auto problem = urlProblem(urlText)) return failed(HttpFailure::kRequest, *problem);

  std::unique_ptr<curl_slist, ListDeleter> headerList;
  for (const HttpHeader& header : headers) {
    if (header.name.empty() || header.name.find(':') != std::string::npos || hasLineBreakOrNul(header.name)) {
      return failed(HttpFailure::kRequest, "invalid header name");
    }
    // The value is left out of the message: it may be a credential.
    if (hasLineBreakOrNul(header.value)) {
      return failed(HttpFailure::kRequest, fmt::format("invalid value for header {}", header.name));
    }
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    // Ownership is given up first because reset() with the same head would free the list just
    // extended. When the append fails, the old list is untouched and must be freed by hand.
    curl_slist* head = headerList.release();
    curl_slist* extended = curl_slist_append(head, line.c_str());
    if (extended == nullptr) {
      curl_slist_free_all(head);
      return failed(HttpFailure::kRequest, "out of memory");
    }
    headerList.reset(extended);
  }

  // curl reads a time-out of 0 as no limit, so a deadline that has passed must be caught here.
  if (timeout.count() <= 0)
    return failed(HttpFailure::kTransport, "deadline exceeded before the request was sent");

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failed(HttpFailure::kRequest, "cannot create a transfer handle");

  HttpResponse response;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // curl keeps this pointer, not a copy; headerList is declared before easy and so outlives the
  // handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // signals would hit whichever thread runs the timer
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);

  const CURLcode code = curl_easy_perform(h);
  // Read after failures too: a 200 followed by a time-out gives kBody, while a time-out with
  // status 0 gives kTransport.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (code == CURLE_OK) return response;

  const std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    return failed(HttpFailure::kRequest, message);
  }
  // A status line has arrived: the answer was cut short while its body was read.
  if (response.status > 0) return failed(HttpFailure::kBody, message, response.status);
  return failed(HttpFailure::kTransport, message);
}

} // namespace vantrel::platform
