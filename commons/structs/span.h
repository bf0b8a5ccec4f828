/*
 * Records for one span, with Span at the root holding its links to other spans, its timing and its
 * outcome. The SpanContext member gathers the details in by-value records, one for each kind of
 * work, some of them coming in through structs/context.h. Because they are held by value, a span
 * has them all whether or not they apply, and a reader judges by their contents. Each jsonFields()
 * gives the key order and marks with json::kOmitEmpty the keys that may be left out. Several
 * members share their type's name, so the structs:: qualifier is needed to keep the type apart
 * from the member.
 */
#pragma once
// A span as the tracing agents send it, with the system's own context keys.
// Generated layout: one field per JSON key, in the order the records are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "structs/context.h"

namespace vantrel::structs {

// One frame of a stack. Only filename and lineno lack kOmitEmpty, so a frame with nothing else
// filled still has those two keys.
struct Stacktrace {
  std::string filename;
  std::string classname;
  std::int64_t lineno = 0;
  std::string function;
  std::string abs_path;
  // Marked kOmitEmpty, so a reader should take a missing key as false and not as unknown.
  bool library_frame = false;
  std::map<std::string, std::string> vars;
  std::string module;
  std::int64_t colno = 0;
  // This name and the two vectors below also appear in the key texts. Keys are separate literals,
  // so renaming a member does not rename its key, and changing a key changes what readers must
  // look for.
  std::string SpanContext_line;
  std::vector<std::string> pre_SpanContext;
  std::vector<std::string> post_SpanContext;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("filename", &Stacktrace::filename),
                           json::field("classname", &Stacktrace::classname, json::kOmitEmpty),
                           json::field("lineno", &Stacktrace::lineno),
                           json::field("function", &Stacktrace::function, json::kOmitEmpty),
                           json::field("abs_path", &Stacktrace::abs_path, json::kOmitEmpty),
                           json::field("library_frame", &Stacktrace::library_frame, json::kOmitEmpty),
                           json::field("vars", &Stacktrace::vars, json::kOmitEmpty),
                           json::field("module", &Stacktrace::module, json::kOmitEmpty),
                           json::field("colno", &Stacktrace::colno, json::kOmitEmpty),
                           json::field("SpanContext_line", &Stacktrace::SpanContext_line, json::kOmitEmpty),
                           json::field("pre_SpanContext", &Stacktrace::pre_SpanContext, json::kOmitEmpty),
                           json::field("post_SpanContext", &Stacktrace::post_SpanContext, json::kOmitEmpty));
  }
};

// Separate from Agent in metadata.h: it has the same members, but here only name lacks kOmitEmpty.
struct SpanAgent {
  std::string name;
  std::string version;
  std::string ephemeral_id;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &SpanAgent::name),
                           json::field("version", &SpanAgent::version, json::kOmitEmpty),
                           json::field("ephemeral_id", &SpanAgent::ephemeral_id, json::kOmitEmpty));
  }
};

struct Target {
  std::string name;
  std::string type;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("name", &Target::name), json::field("type", &Target::type));
  }
};

// The type behind SpanContext::SpanService. Do not mix it up with the struct SpanService below,
// which describes the destination and has other members.
struct SpanServiceSpanContext {
  std::string name;
  // Member and type share a name, so from here on plain SpanAgent inside this struct means the
  // member and the type needs its structs:: prefix.
  structs::SpanAgent SpanAgent;
  structs::Target target;
  std::string environment;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("name", &SpanServiceSpanContext::name),
        json::field("SpanAgent", &SpanServiceSpanContext::SpanAgent),
        json::field("target", &SpanServiceSpanContext::target),
        json::field("environment", &SpanServiceSpanContext::environment, json::kOmitEmpty));
  }
};

// Only system is marked kOmitEmpty. The other keys stay even for a span that ran no statement, so
// their presence alone does not show that one ran.
struct DBSpanContext {
  std::string system;
  std::string instance;
  std::string statement;
  std::string type;
  std::string user;
  std::string link;
  // 0 covers both a statement that touched no rows and a count that was not filled in.
  std::int64_t rows_affected = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("system", &DBSpanContext::system, json::kOmitEmpty),
        json::field("instance", &DBSpanContext::instance),
        json::field("statement", &DBSpanContext::statement), json::field("type", &DBSpanContext::type),
        json::field("user", &DBSpanContext::user), json::field("link", &DBSpanContext::link),
        json::field("rows_affected", &DBSpanContext::rows_affected));
  }
};

struct ResponseSpanContext {
  // Maps one header name to a list of values, so a header sent twice keeps both. The map compares
  // names by exact text, so "Accept" and "accept" are two entries and a lookup has to use the
  // stored case.
  std::map<std::string, std::vector<std::string>> headers;
  std::int64_t status_code = 0;
  std::int64_t transfer_size = 0;
  std::int64_t encoded_body_size = 0;
  std::int64_t decoded_body_size = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("headers", &ResponseSpanContext::headers),
                           json::field("status_code", &ResponseSpanContext::status_code),
                           json::field("transfer_size", &ResponseSpanContext::transfer_size),
                           json::field("encoded_body_size", &ResponseSpanContext::encoded_body_size),
                           json::field("decoded_body_size", &ResponseSpanContext::decoded_body_size));
  }
};

// There are two status codes, one here and one inside response. They are independent members that
// nothing here keeps equal, so code that sets or reads one should consider the other.
struct HTTPSpanContext {
  std::string url;
  std::int64_t status_code = 0;
  std::string method;
  structs::ResponseSpanContext response;
  // Plain text, unlike the structured response above, and the only key of this record marked
  // kOmitEmpty.
  std::string request;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("url", &HTTPSpanContext::url), json::field("status_code", &HTTPSpanContext::status_code),
        json::field("method", &HTTPSpanContext::method), json::field("response", &HTTPSpanContext::response),
        json::field("request", &HTTPSpanContext::request, json::kOmitEmpty));
  }
};

struct SpanService {
  std::string type;
  std::string name;
  std::string resource;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("type", &SpanService::type), json::field("name", &SpanService::name),
                           json::field("resource", &SpanService::resource));
  }
};

// The key "SpanService" also occurs one level up, directly under SpanContext, with a different
// shape. The path destination.SpanService leads to type, name and resource.
struct DestinationSpanContext {
  std::string address;
  // A number, so 0 stands for an unknown port as well.
  std::int64_t port = 0;
  structs::SpanService SpanService;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("address", &DestinationSpanContext::address),
                           json::field("port", &DestinationSpanContext::port),
                           json::field("SpanService", &DestinationSpanContext::SpanService));
  }
};

struct QueueSpanContext {
  std::string name;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &QueueSpanContext::name)); }
};

struct AgeSpanContext {
  std::int64_t ms = 0;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("ms", &AgeSpanContext::ms)); }
};

// Queue and age are nested records without kOmitEmpty, so their keys remain for a span that
// handled no message; routing_key is the one marked as omissible.
struct MessageSpanContext {
  structs::QueueSpanContext queue;
  structs::AgeSpanContext age;
  std::string routing_key;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("queue", &MessageSpanContext::queue),
                           json::field("age", &MessageSpanContext::age),
                           json::field("routing_key", &MessageSpanContext::routing_key, json::kOmitEmpty));
  }
};

// The branches are not alternatives as in a variant: the type lets several be filled at once and
// keeps no tag saying which apply.
struct SpanContext {
  structs::SpanServiceSpanContext SpanService;
  // The request, page and response types are declared outside this file, so a change to them also
  // changes the text of a span.
  structs::ContextRequest request;
  structs::DBSpanContext db;
  structs::Page page;
  structs::HTTPSpanContext http;
  structs::DestinationSpanContext destination;
  structs::MessageSpanContext message;
  structs::ContextResponse response;
  // An open set of keys, and the only member here marked kOmitEmpty.
  json::AnyMap tags;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("SpanService", &SpanContext::SpanService), json::field("request", &SpanContext::request),
        json::field("db", &SpanContext::db), json::field("page", &SpanContext::page),
        json::field("http", &SpanContext::http), json::field("destination", &SpanContext::destination),
        json::field("message", &SpanContext::message), json::field("response", &SpanContext::response),
        json::field("tags", &SpanContext::tags, json::kOmitEmpty));
  }
};

// Held by value in Span and unmarked there, so a span that stands for just one operation has this
// record too, with count 0, sum 0 and an empty strategy unless they are filled.
struct Composite {
  std::int64_t count = 0;
  double sum = 0;
  std::string compression_strategy;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("count", &Composite::count), json::field("sum", &Composite::sum),
                           json::field("compression_strategy", &Composite::compression_strategy));
  }
};

struct Span {
  std::string trace_id;
  std::string parent_id;
  std::string id;
  // Ids only, not nested spans: the tree has to be rebuilt by matching ids, and a listed child may
  // be absent from the data at hand.
  std::vector<std::string> child_ids;
  std::string transaction_id;
  std::string name;
  std::string type;
  // Marked kOmitEmpty, while duration is not, so a missing "start" should be read as 0. Both are
  // doubles and keep fractions, whereas timestamp is an integer.
  double start = 0;
  double duration = 0;
  // Starts as 0. GetTimestamp() is const and cannot store its fallback here, so encoding a span
  // without a time still writes 0; assign the result first if the text should carry it.
  std::int64_t timestamp = 0;
  std::string outcome;
  bool sync = false;
  std::string subtype;
  std::string action;
  std::vector<structs::Stacktrace> stacktrace;
  // The member hides the type of the same name within Span, so &Span::SpanContext below is the
  // member and structs::SpanContext the record type.
  structs::SpanContext SpanContext;
  structs::Composite composite;
  structs::Otel otel;

  // "timestamp" when it is set, else the current time (microseconds since the epoch).
  std::int64_t GetTimestamp() const;

  // Some marks differ between similar members: parent_id is unmarked and keeps its key even when
  // empty, as a root span would have it, while transaction_id is marked. Adding or removing a mark
  // changes which keys readers can rely on.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("trace_id", &Span::trace_id), json::field("parent_id", &Span::parent_id),
        json::field("id", &Span::id), json::field("child_ids", &Span::child_ids, json::kOmitEmpty),
        json::field("transaction_id", &Span::transaction_id, json::kOmitEmpty),
        json::field("name", &Span::name), json::field("type", &Span::type),
        json::field("start", &Span::start, json::kOmitEmpty), json::field("duration", &Span::duration),
        json::field("timestamp", &Span::timestamp), json::field("outcome", &Span::outcome, json::kOmitEmpty),
        json::field("sync", &Span::sync, json::kOmitEmpty),
        json::field("subtype", &Span::subtype, json::kOmitEmpty),
        json::field("action", &Span::action, json::kOmitEmpty),
        json::field("stacktrace", &Span::stacktrace, json::kOmitEmpty),
        json::field("SpanContext", &Span::SpanContext), json::field("composite", &Span::composite),
        json::field("otel", &Span::otel));
  }
};

} // namespace vantrel::structs
