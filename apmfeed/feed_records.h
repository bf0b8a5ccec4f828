#pragma once
// The members of the APM records that the feed rows read, and nothing else: the feeds' batches are
// decoded into these instead of the full records of structs/, so that a transaction costs the
// dozen texts its row takes rather than every text, header and free-form map it carries. Each
// record here is a part of the full record of the same name (json/mirror.h, checked below): it
// reads the members it has exactly as the full record reads them, keys without regard to case,
// wrong types left empty, repeated members as there. Free-form members keep only what a row takes
// of them: headers their JSON text, attributes their texts, samples their numbers.
//
// The full records stay for everything that writes records out again (hold mode, the aggregator).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/any_parts.h"
#include "json/mirror.h"
#include "json/record.h"
#include "structs/batch.h"

namespace vantrel::apmfeed::feedrecords {

// ---- Metadata: the batch fields of every row ----

struct Language {
  std::string name;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &Language::name)); }
};

struct MetadataService {
  std::string name;
  std::string environment;
  feedrecords::Language language;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &MetadataService::name),
                           json::field("environment", &MetadataService::environment),
                           json::field("language", &MetadataService::language));
  }
};

struct System {
  std::string hostname;
  std::string platform;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("hostname", &System::hostname),
                           json::field("platform", &System::platform));
  }
};

struct Metadata {
  feedrecords::MetadataService service;
  feedrecords::System system;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("service", &Metadata::service),
                           json::field("system", &Metadata::system));
  }
};

// ---- Request and response, as transactions and spans carry them ----

struct Socket {
  std::string remote_address;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("remote_address", &Socket::remote_address));
  }
};

struct Url {
  std::string hostname;
  std::string port;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("hostname", &Url::hostname), json::field("port", &Url::port));
  }
};

struct ContextRequest {
  feedrecords::Socket socket;
  std::string method;
  feedrecords::Url url;
  std::optional<json::AnyObjectJson> headers;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("socket", &ContextRequest::socket), json::field("method", &ContextRequest::method),
        json::field("url", &ContextRequest::url), json::field("headers", &ContextRequest::headers));
  }
};

struct ContextResponse {
  std::int64_t status_code = 0;
  std::optional<json::AnyObjectJson> headers;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("status_code", &ContextResponse::status_code),
                           json::field("headers", &ContextResponse::headers));
  }
};

struct Page {
  std::string referer;
  std::string url;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("referer", &Page::referer), json::field("url", &Page::url));
  }
};

struct Otel {
  std::map<std::string, json::AnyText, std::less<>> attributes;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("attributes", &Otel::attributes)); }
};

// ---- Transaction ----

struct UserStruct {
  std::string id;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("id", &UserStruct::id)); }
};

struct HTTP {
  std::string method;
  std::int64_t status_code = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("method", &HTTP::method),
                           json::field("status_code", &HTTP::status_code));
  }
};

struct DB {
  std::string system;
  std::string statement;
  std::string type;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("system", &DB::system), json::field("statement", &DB::statement),
                           json::field("type", &DB::type));
  }
};

struct Destination {
  std::string address;
  std::int64_t port = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("address", &Destination::address),
                           json::field("port", &Destination::port));
  }
};

struct Context {
  feedrecords::ContextRequest request;
  feedrecords::ContextResponse response;
  feedrecords::UserStruct user;
  feedrecords::Page page;
  feedrecords::HTTP http;
  feedrecords::DB db;
  feedrecords::Destination destination;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("request", &Context::request),
                           json::field("response", &Context::response), json::field("user", &Context::user),
                           json::field("page", &Context::page), json::field("http", &Context::http),
                           json::field("db", &Context::db),
                           json::field("destination", &Context::destination));
  }
};

struct UserLocation {
  std::string state;
  double latitude = 0;
  double longitude = 0;
  std::string country;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("state", &UserLocation::state), json::field("latitude", &UserLocation::latitude),
        json::field("longitude", &UserLocation::longitude), json::field("country", &UserLocation::country));
  }
};

struct UserAgent {
  std::string browser_name;
  std::string device_name;
  std::string os_name;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("browser_name", &UserAgent::browser_name),
                           json::field("device_name", &UserAgent::device_name),
                           json::field("os_name", &UserAgent::os_name));
  }
};

struct Experience {
  std::int64_t cls = 0;
  double tbt = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("cls", &Experience::cls), json::field("tbt", &Experience::tbt));
  }
};

struct AgentStruct {
  std::int64_t largestContentfulPaint = 0;
  std::int64_t firstContentfulPaint = 0;
  std::int64_t timeToFirstByte = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("largestContentfulPaint", &AgentStruct::largestContentfulPaint),
                           json::field("firstContentfulPaint", &AgentStruct::firstContentfulPaint),
                           json::field("timeToFirstByte", &AgentStruct::timeToFirstByte));
  }
};

struct Marks {
  feedrecords::AgentStruct agent;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("agent", &Marks::agent)); }
};

struct Transaction {
  std::int64_t timestamp = 0;
  std::string name;
  std::string id;
  std::string type;
  double duration = 0;
  std::string result;
  feedrecords::Context context;
  feedrecords::UserLocation user_location;
  feedrecords::UserAgent user_agent;
  feedrecords::Otel otel;
  feedrecords::Experience experience;
  feedrecords::Marks marks;

  // "timestamp" when it is set, else the current time (microseconds since the epoch).
  std::int64_t GetTimestamp() const;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("timestamp", &Transaction::timestamp), json::field("name", &Transaction::name),
        json::field("id", &Transaction::id), json::field("type", &Transaction::type),
        json::field("duration", &Transaction::duration), json::field("result", &Transaction::result),
        json::field("context", &Transaction::context),
        json::field("user_location", &Transaction::user_location),
        json::field("user_agent", &Transaction::user_agent), json::field("otel", &Transaction::otel),
        json::field("experience", &Transaction::experience), json::field("marks", &Transaction::marks));
  }
};

// ---- Span ----

struct DBSpanContext {
  std::string system;
  std::string statement;
  std::string type;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("system", &DBSpanContext::system),
                           json::field("statement", &DBSpanContext::statement),
                           json::field("type", &DBSpanContext::type));
  }
};

struct HTTPSpanContext {
  std::int64_t status_code = 0;
  std::string method;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("status_code", &HTTPSpanContext::status_code),
                           json::field("method", &HTTPSpanContext::method));
  }
};

struct SpanService {
  std::string resource;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("resource", &SpanService::resource));
  }
};

struct DestinationSpanContext {
  std::string address;
  std::int64_t port = 0;
  feedrecords::SpanService SpanService;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("address", &DestinationSpanContext::address),
                           json::field("port", &DestinationSpanContext::port),
                           json::field("SpanService", &DestinationSpanContext::SpanService));
  }
};

struct SpanContext {
  feedrecords::ContextRequest request;
  feedrecords::DBSpanContext db;
  feedrecords::Page page;
  feedrecords::HTTPSpanContext http;
  feedrecords::DestinationSpanContext destination;
  feedrecords::ContextResponse response;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("request", &SpanContext::request), json::field("db", &SpanContext::db),
                           json::field("page", &SpanContext::page), json::field("http", &SpanContext::http),
                           json::field("destination", &SpanContext::destination),
                           json::field("response", &SpanContext::response));
  }
};

struct Span {
  std::string parent_id;
  std::string id;
  std::string name;
  std::string type;
  double duration = 0;
  std::int64_t timestamp = 0;
  std::string subtype;
  feedrecords::SpanContext SpanContext;
  feedrecords::Otel otel;

  // "timestamp" when it is set, else the current time (microseconds since the epoch).
  std::int64_t GetTimestamp() const;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("parent_id", &Span::parent_id), json::field("id", &Span::id),
                           json::field("name", &Span::name), json::field("type", &Span::type),
                           json::field("duration", &Span::duration),
                           json::field("timestamp", &Span::timestamp), json::field("subtype", &Span::subtype),
                           json::field("SpanContext", &Span::SpanContext), json::field("otel", &Span::otel));
  }
};

// ---- Metric set ----

struct SampleValue {
  json::AnyNumber value;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("value", &SampleValue::value)); }
};

struct Metricset {
  std::map<std::string, feedrecords::SampleValue, std::less<>> samples;
  std::int64_t timestamp = 0;

  // "timestamp" when it is set, else the current time (microseconds since the epoch).
  std::int64_t GetTimestamp() const;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("samples", &Metricset::samples),
                           json::field("timestamp", &Metricset::timestamp));
  }
};

// ---- Batches ----

template <typename Record>
struct DataStruct {
  std::vector<Record> data;
  feedrecords::Metadata metadata;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &DataStruct::data),
                           json::field("metadata", &DataStruct::metadata));
  }
};

template <typename Record>
struct Packaged {
  DataStruct<Record> data;
  std::string profile_key;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &Packaged::data),
                           json::field("profile_key", &Packaged::profile_key));
  }
};

using PackagedTransaction = Packaged<Transaction>;
using PackagedSpan = Packaged<Span>;
using PackagedMetrics = Packaged<Metricset>;

static_assert(json::readsAsPartOf<PackagedTransaction, structs::PackagedTransaction>());
static_assert(json::readsAsPartOf<PackagedSpan, structs::PackagedSpan>());
static_assert(json::readsAsPartOf<PackagedMetrics, structs::PackagedMetrics>());

} // namespace vantrel::apmfeed::feedrecords
