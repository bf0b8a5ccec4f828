/*
 * Holds the parts of an HTTP exchange as plain values: a request with its socket and URL, a
 * response, and beside them a page and a set of free-form attributes. Each struct lists its keys
 * in jsonFields, and the JSON code walks through nested structs by way of those lists. Members
 * start out empty or zero, and a key that is missing or has the wrong type leaves them so. A zero
 * can therefore mean that nothing was sent.
 */
#pragma once
// Request and response context shared by transactions and spans.
// Generated layout: one field per JSON key, in the order the records are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace vantrel::structs {

struct Socket {
  std::string remote_address;
  // The initial value matters: a key that is missing from the JSON leaves the member untouched,
  // and a bool without it would be indeterminate.
  bool encrypted = false;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("remote_address", &Socket::remote_address),
                           json::field("encrypted", &Socket::encrypted));
  }
};

struct Url {
  std::string protocol;
  std::string full;
  std::string hostname;
  // Text, not a number: a port sent as the JSON number 443 does not fit and leaves this empty,
  // with an error from the decoder.
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
  std::string raw;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("protocol", &Url::protocol), json::field("full", &Url::full),
                           json::field("hostname", &Url::hostname), json::field("port", &Url::port),
                           json::field("pathname", &Url::pathname), json::field("search", &Url::search),
                           json::field("hash", &Url::hash), json::field("raw", &Url::raw));
  }
};

// Headers are kept apart from absent (or null) ones even when empty: the feed rows write a present
// empty object as {} and a missing one as null. The record itself writes both as null.
struct ContextRequest {
  structs::Socket socket;
  std::string http_version;
  std::string method;
  structs::Url url;
  // Has no value when the key is absent, null or of the wrong type, so check it before use.
  std::optional<json::AnyMap> headers;
  // Plain maps do not tell a missing object from an empty one, and both are written as null. A
  // value that is not text leaves its key here with an empty string.
  std::map<std::string, std::string> cookies;
  std::map<std::string, std::string> env;
  // Takes any JSON value, such as plain text or an object, and is null when none was sent; code
  // that uses it has to check the type first.
  nlohmann::json body;

  static constexpr auto jsonFields() {
    // The body is the one key that can be missing from the output, because of kOmitEmpty; the
    // others are written even when empty.
    return std::make_tuple(
        json::field("socket", &ContextRequest::socket),
        json::field("http_version", &ContextRequest::http_version),
        json::field("method", &ContextRequest::method), json::field("url", &ContextRequest::url),
        json::field("headers", &ContextRequest::headers), json::field("cookies", &ContextRequest::cookies),
        json::field("env", &ContextRequest::env),
        json::field("body", &ContextRequest::body, json::kOmitEmpty));
  }
};

struct ContextResponse {
  // This and the sizes below take whole numbers: 200 is kept, while 200.5 or "200" gives 0 and a
  // decoding error.
  std::int64_t status_code = 0;
  std::optional<json::AnyMap> headers; // as ContextRequest::headers
  bool headers_sent = false;
  bool finished = false;
  std::int64_t transfer_size = 0;
  std::int64_t encoded_body_size = 0;
  std::int64_t decoded_body_size = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("status_code", &ContextResponse::status_code),
                           json::field("headers", &ContextResponse::headers),
                           json::field("headers_sent", &ContextResponse::headers_sent),
                           json::field("finished", &ContextResponse::finished),
                           json::field("transfer_size", &ContextResponse::transfer_size),
                           json::field("encoded_body_size", &ContextResponse::encoded_body_size),
                           json::field("decoded_body_size", &ContextResponse::decoded_body_size));
  }
};

struct Page {
  std::string referer;
  std::string url;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("referer", &Page::referer), json::field("url", &Page::url));
  }
};

// Both keys are dropped when empty, so an unused value is written as {} and not as a pair of empty
// fields.
struct Otel {
  std::string span_kind;
  json::AnyMap attributes;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("span_kind", &Otel::span_kind, json::kOmitEmpty),
                           json::field("attributes", &Otel::attributes, json::kOmitEmpty));
  }
};

} // namespace vantrel::structs
