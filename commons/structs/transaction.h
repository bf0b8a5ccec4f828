/*
 * Models one transaction record as a tree of plain structs, with Transaction at the root and
 * Context and Marks as nested groups below it. Each struct describes itself through a static
 * jsonFields() tuple that pairs a key with a pointer to the member holding its value, and some
 * entries add json::kOmitEmpty. Children are held by value, so a struct has to be declared before
 * the one that contains it. Numbers start at zero, which gives a freshly built record defined
 * values before anything is filled in.
 */
#pragma once
// A transaction as the tracing agents send it.
// Generated layout: one field per JSON key, in the order the records are written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "structs/context.h"
#include "structs/metadata.h"

namespace vantrel::structs {

struct RuntimeStruct {
  std::string version;

  // Static and constexpr, so the field list belongs to the type and needs no instance. The return
  // type is auto because the tuple's type depends on the member pointers in it.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("version", &RuntimeStruct::version));
  }
};

struct Framework {
  std::string name;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &Framework::name)); }
};

struct Service {
  structs::RuntimeStruct runtime;
  structs::Framework framework;
  // The only std::optional in these structs: a missing version stays distinct from an empty one,
  // which a plain std::string such as RuntimeStruct::version cannot express.
  std::optional<std::string> version;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("runtime", &Service::runtime),
                           json::field("framework", &Service::framework),
                           json::field("version", &Service::version, json::kOmitEmpty));
  }
};

struct Age {
  std::int64_t ms = 0;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("ms", &Age::ms)); }
};

struct Queue {
  std::string name;

  static constexpr auto jsonFields() { return std::make_tuple(json::field("name", &Queue::name)); }
};

// Both parts are plain values, not optionals, so a message without an age looks the same as one
// whose age is 0 ms.
struct Message {
  structs::Age age;
  structs::Queue queue;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("age", &Message::age), json::field("queue", &Message::queue));
  }
};

struct UserStruct {
  std::string domain;
  std::string id;
  std::string username;

  // These keys go without json::kOmitEmpty, unlike those of HTTP and DB below. The flag is chosen
  // key by key, so check it when copying an entry from another struct.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("domain", &UserStruct::domain), json::field("id", &UserStruct::id),
                           json::field("username", &UserStruct::username));
  }
};

struct HTTP {
  std::string method;
  std::string url;
  // Zero is the default, so it has to be read as no status known; the type has no other way to say
  // so.
  std::int64_t status_code = 0;
  std::string user_agent;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("method", &HTTP::method, json::kOmitEmpty),
                           json::field("url", &HTTP::url, json::kOmitEmpty),
                           json::field("status_code", &HTTP::status_code, json::kOmitEmpty),
                           json::field("user_agent", &HTTP::user_agent, json::kOmitEmpty));
  }
};

struct DB {
  std::string system;
  std::string instance;
  std::string statement;
  std::string user;
  std::string url;
  std::string type;

  // The tuple's order is separate from the declaration order as far as the compiler is concerned.
  // Moving a member does not move its key, and moving an entry does change the order of the keys.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("system", &DB::system, json::kOmitEmpty),
                           json::field("instance", &DB::instance, json::kOmitEmpty),
                           json::field("statement", &DB::statement, json::kOmitEmpty),
                           json::field("user", &DB::user, json::kOmitEmpty),
                           json::field("url", &DB::url, json::kOmitEmpty),
                           json::field("type", &DB::type, json::kOmitEmpty));
  }
};

struct DestinationService {
  std::string type;
  std::string name;
  std::string resource;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("type", &DestinationService::type, json::kOmitEmpty),
                           json::field("name", &DestinationService::name, json::kOmitEmpty),
                           json::field("resource", &DestinationService::resource, json::kOmitEmpty));
  }
};

struct Destination {
  std::string address;
  std::int64_t port = 0;
  structs::DestinationService service;

  // The service entry is unflagged although the keys inside DestinationService all carry
  // json::kOmitEmpty. The flag on an object and the flags on its contents are set independently.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("address", &Destination::address, json::kOmitEmpty),
                           json::field("port", &Destination::port, json::kOmitEmpty),
                           json::field("service", &Destination::service));
  }
};

// Parts with a fixed shape get their own struct, while tags and custom are json::AnyMap members
// because no set of keys is declared for them.
struct Context {
  structs::Service service;
  structs::Message message;
  json::AnyMap tags;
  structs::ContextRequest request;
  structs::ContextResponse response;
  structs::UserStruct user;
  structs::Page page;
  json::AnyMap custom;
  structs::HTTP http;
  structs::DB db;
  structs::Destination destination;

  // The tags and custom entries have no json::kOmitEmpty, whereas Marks::performance, also a
  // json::AnyMap, does. The member's type does not decide the flag.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("service", &Context::service),
                           json::field("message", &Context::message), json::field("tags", &Context::tags),
                           json::field("request", &Context::request),
                           json::field("response", &Context::response), json::field("user", &Context::user),
                           json::field("page", &Context::page), json::field("custom", &Context::custom),
                           json::field("http", &Context::http), json::field("db", &Context::db),
                           json::field("destination", &Context::destination));
  }
};

struct SpanCount {
  std::int64_t dropped = 0;
  std::int64_t started = 0;

  // The two counters are declared differently: dropped carries json::kOmitEmpty and started does
  // not, so a zero is not treated alike in the two entries.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("dropped", &SpanCount::dropped, json::kOmitEmpty),
                           json::field("started", &SpanCount::started));
  }
};

struct UserLocation {
  std::string state;
  // Zero is both the default and a real coordinate, so latitude 0 with longitude 0 does not prove
  // that a location was sent.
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
  std::string full;
  std::string browser_name;
  std::string browser_version;
  std::string device_name;
  std::string os_name;
  std::string os_version;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("full", &UserAgent::full), json::field("browser_name", &UserAgent::browser_name),
        json::field("browser_version", &UserAgent::browser_version),
        json::field("device_name", &UserAgent::device_name), json::field("os_name", &UserAgent::os_name),
        json::field("os_version", &UserAgent::os_version));
  }
};

// Only sum can hold a fraction. Assigning a double to max or count in C++ cuts it, so 50.7 would
// become 50.
struct LongTask {
  std::int64_t count = 0;
  double sum = 0;
  std::int64_t max = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("count", &LongTask::count, json::kOmitEmpty),
                           json::field("sum", &LongTask::sum, json::kOmitEmpty),
                           json::field("max", &LongTask::max, json::kOmitEmpty));
  }
};

// A default-constructed value is all zeros, including the nested longtask, so the numbers alone
// cannot show whether anything was measured.
struct Experience {
  std::int64_t cls = 0;
  std::int64_t fid = 0;
  double tbt = 0;
  structs::LongTask longtask;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("cls", &Experience::cls, json::kOmitEmpty),
                           json::field("fid", &Experience::fid, json::kOmitEmpty),
                           json::field("tbt", &Experience::tbt, json::kOmitEmpty),
                           json::field("longtask", &Experience::longtask));
  }
};

// Members are spelled exactly like their keys, camelCase here and underscores in AnotherMark. If a
// member is renamed for style, the key string has to stay as it is, or the JSON changes.
struct NavigationTiming {
  double appBeforeBootstrap = 0;
  std::int64_t navigationStart = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("appBeforeBootstrap", &NavigationTiming::appBeforeBootstrap, json::kOmitEmpty),
        json::field("navigationStart", &NavigationTiming::navigationStart, json::kOmitEmpty));
  }
};

struct AnotherMark {
  std::int64_t some_long = 0;
  double some_float = 0;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("some_long", &AnotherMark::some_long, json::kOmitEmpty),
                           json::field("some_float", &AnotherMark::some_float, json::kOmitEmpty));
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
  structs::NavigationTiming navigationTiming;
  structs::AnotherMark another_mark;
  // The open-ended part of the marks: its keys are not declared, unlike those of the three struct
  // members around it.
  json::AnyMap performance;
  structs::AgentStruct agent;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("navigationTiming", &Marks::navigationTiming),
                           json::field("another_mark", &Marks::another_mark),
                           json::field("performance", &Marks::performance, json::kOmitEmpty),
                           json::field("agent", &Marks::agent));
  }
};

struct Transaction {
  // Zero means unset to GetTimestamp(). The field list points at this raw member, so the fallback
  // time does not show up here unless a caller assigns it.
  std::int64_t timestamp = 0;
  std::string name;
  std::string id;
  std::string trace_id;
  std::string type;
  double duration = 0;
  std::string outcome;
  std::string result;
  structs::Context context;
  structs::SpanCount span_count;
  // Elements stay generic JSON values, so nothing in this struct names or checks their keys; code
  // that reads them has to do so.
  std::vector<nlohmann::json> dropped_spans_stats;
  // Zero is the default as well as a possible rate, and nothing here ties it to sampled: setting
  // one leaves the other unchanged.
  double sample_rate = 0;
  bool sampled = false;
  structs::Metadata metadata;
  structs::UserLocation user_location;
  structs::UserAgent user_agent;
  structs::Otel otel;
  structs::Experience experience;
  structs::Marks marks;

  // "timestamp" when it is set, else the current time (microseconds since the epoch).
  std::int64_t GetTimestamp() const;

  // A new member needs an entry here too, since the compiler accepts a member that is left out of
  // the tuple. Of these entries only sample_rate carries json::kOmitEmpty. Nested members are
  // described by their own lists, so a key inside marks.agent is changed in AgentStruct, not here.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("timestamp", &Transaction::timestamp), json::field("name", &Transaction::name),
        json::field("id", &Transaction::id), json::field("trace_id", &Transaction::trace_id),
        json::field("type", &Transaction::type), json::field("duration", &Transaction::duration),
        json::field("outcome", &Transaction::outcome), json::field("result", &Transaction::result),
        json::field("context", &Transaction::context), json::field("span_count", &Transaction::span_count),
        json::field("dropped_spans_stats", &Transaction::dropped_spans_stats),
        json::field("sample_rate", &Transaction::sample_rate, json::kOmitEmpty),
        json::field("sampled", &Transaction::sampled), json::field("metadata", &Transaction::metadata),
        json::field("user_location", &Transaction::user_location),
        json::field("user_agent", &Transaction::user_agent), json::field("otel", &Transaction::otel),
        json::field("experience", &Transaction::experience), json::field("marks", &Transaction::marks));
  }
};

} // namespace vantrel::structs
