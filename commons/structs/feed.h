#pragma once
// Feed records: the flat rows the exporter consumes and the envelope that carries them for one
// device and one channel definition. Every key is always written, in this order.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace vantrel::structs {

// One row per transaction or span.
struct MonitorFeed {
  // The first nine members, through start_time, have the same names and order as in MetricsFeed.
  // The two structs share no base, so a change to this common part has to be made in both by hand.
  std::string device_id;
  std::string use_case_id;
  std::string environment;
  std::string hostname;
  std::string platform;
  std::string service_name;
  std::string service_type;
  std::string start_date;
  std::string start_time;
  std::string end_time;
  std::string transaction_name;
  // Texts start out empty and are still written, so a row without a parent carries
  // "transaction_parent_name":"" and "transaction_parent_id":"" rather than lacking the keys.
  std::string transaction_parent_name;
  std::string transaction_id;
  std::string transaction_parent_id;
  // The initialiser matters: strings construct themselves empty, but a plain local MonitorFeed
  // would leave a number without one indeterminate, and encoding would read that value.
  std::int64_t duration = 0;
  std::string event;
  std::string transaction_type;
  std::string transaction_sub_type;
  std::int64_t transaction_status = 0;
  std::string status_code_series;
  std::string method;
  std::string request_endpoint;
  // The tests store JSON text here. The encoder treats it as an ordinary string and escapes its
  // quotes, so a reader has to parse the value a second time to reach the headers.
  std::string request_header;
  std::string address;
  std::int64_t port = 0;
  std::string resource;
  std::string remote_address;
  std::string response_header;
  std::int64_t response_status_code = 0;
  std::string user_id;
  std::string page_referrer;
  std::int64_t experience_tbt = 0;
  // A double, unlike the integer measures around it, because a value such as 0.12 would be cut to
  // 0 in an integer.
  double experience_cls = 0;
  std::int64_t largest_contentful_paint = 0;
  std::int64_t first_contentful_paint = 0;
  std::int64_t time_to_first_byte = 0;
  std::string browser;
  std::string os;
  std::string device;
  std::string location;
  std::string state;
  // An unset position is written as 0 and 0, the same text as a real position at those
  // coordinates.
  double latitude = 0;
  double longitude = 0;

  // Pointers to members are compile-time constants, so the tuple can be constexpr although the
  // strings need run-time storage. Key and member are linked only by standing in the same call:
  // the compiler accepts a misspelt key or two swapped members of one type, and the exact-text
  // tests are what catch it.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("device_id", &MonitorFeed::device_id),
        json::field("use_case_id", &MonitorFeed::use_case_id),
        json::field("environment", &MonitorFeed::environment),
        json::field("hostname", &MonitorFeed::hostname), json::field("platform", &MonitorFeed::platform),
        json::field("service_name", &MonitorFeed::service_name),
        json::field("service_type", &MonitorFeed::service_type),
        json::field("start_date", &MonitorFeed::start_date),
        json::field("start_time", &MonitorFeed::start_time), json::field("end_time", &MonitorFeed::end_time),
        json::field("transaction_name", &MonitorFeed::transaction_name),
        json::field("transaction_parent_name", &MonitorFeed::transaction_parent_name),
        json::field("transaction_id", &MonitorFeed::transaction_id),
        json::field("transaction_parent_id", &MonitorFeed::transaction_parent_id),
        json::field("duration", &MonitorFeed::duration), json::field("event", &MonitorFeed::event),
        json::field("transaction_type", &MonitorFeed::transaction_type),
        json::field("transaction_sub_type", &MonitorFeed::transaction_sub_type),
        json::field("transaction_status", &MonitorFeed::transaction_status),
        json::field("status_code_series", &MonitorFeed::status_code_series),
        json::field("method", &MonitorFeed::method),
        json::field("request_endpoint", &MonitorFeed::request_endpoint),
        json::field("request_header", &MonitorFeed::request_header),
        json::field("address", &MonitorFeed::address), json::field("port", &MonitorFeed::port),
        json::field("resource", &MonitorFeed::resource),
        json::field("remote_address", &MonitorFeed::remote_address),
        json::field("response_header", &MonitorFeed::response_header),
        json::field("response_status_code", &MonitorFeed::response_status_code),
        json::field("user_id", &MonitorFeed::user_id),
        json::field("page_referrer", &MonitorFeed::page_referrer),
        json::field("experience_tbt", &MonitorFeed::experience_tbt),
        json::field("experience_cls", &MonitorFeed::experience_cls),
        json::field("largest_contentful_paint", &MonitorFeed::largest_contentful_paint),
        json::field("first_contentful_paint", &MonitorFeed::first_contentful_paint),
        json::field("time_to_first_byte", &MonitorFeed::time_to_first_byte),
        json::field("browser", &MonitorFeed::browser), json::field("os", &MonitorFeed::os),
        json::field("device", &MonitorFeed::device), json::field("location", &MonitorFeed::location),
        json::field("state", &MonitorFeed::state), json::field("latitude", &MonitorFeed::latitude),
        json::field("longitude", &MonitorFeed::longitude));
  }
};

// One row per metric set (and per metric alert).
struct MetricsFeed {
  // There is no end_time or duration in this row, so start_date and start_time are its only time
  // values.
  std::string device_id;
  std::string use_case_id;
  std::string environment;
  std::string hostname;
  std::string platform;
  std::string service_name;
  std::string service_type;
  std::string start_date;
  std::string start_time;
  std::string region;
  std::string endpoint_name;
  // One text can name several measures, as "cpu,memory" does in the tests. Nothing in the struct
  // links a name in it to a numbered slot.
  std::string message_type;
  // The numbered slots are written even when unused, so an idle slot reads 0, just like a measured
  // zero. As doubles they hold whole numbers exactly up to 2 to the power 53, far above a value
  // such as 6442450944.
  double temp_1 = 0;
  double temp_2 = 0;
  double temp_3 = 0;
  double temp_4 = 0;
  double temp_5 = 0;
  double temp_6 = 0;
  double temp_7 = 0;
  double temp_8 = 0;
  double temp_9 = 0;
  double temp_10 = 0;
  double temp_11 = 0;
  double temp_12 = 0;
  double temp_13 = 0;
  double temp_14 = 0;
  double temp_15 = 0;
  std::string text_a;
  std::string text_b;
  std::string text_c;
  std::string text_d;

  // The slots are listed by number, so temp_10 follows temp_9 in the output; sorting the keys as
  // text would put it right after temp_1.
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("device_id", &MetricsFeed::device_id),
        json::field("use_case_id", &MetricsFeed::use_case_id),
        json::field("environment", &MetricsFeed::environment),
        json::field("hostname", &MetricsFeed::hostname), json::field("platform", &MetricsFeed::platform),
        json::field("service_name", &MetricsFeed::service_name),
        json::field("service_type", &MetricsFeed::service_type),
        json::field("start_date", &MetricsFeed::start_date),
        json::field("start_time", &MetricsFeed::start_time), json::field("region", &MetricsFeed::region),
        json::field("endpoint_name", &MetricsFeed::endpoint_name),
        json::field("message_type", &MetricsFeed::message_type), json::field("temp_1", &MetricsFeed::temp_1),
        json::field("temp_2", &MetricsFeed::temp_2), json::field("temp_3", &MetricsFeed::temp_3),
        json::field("temp_4", &MetricsFeed::temp_4), json::field("temp_5", &MetricsFeed::temp_5),
        json::field("temp_6", &MetricsFeed::temp_6), json::field("temp_7", &MetricsFeed::temp_7),
        json::field("temp_8", &MetricsFeed::temp_8), json::field("temp_9", &MetricsFeed::temp_9),
        json::field("temp_10", &MetricsFeed::temp_10), json::field("temp_11", &MetricsFeed::temp_11),
        json::field("temp_12", &MetricsFeed::temp_12), json::field("temp_13", &MetricsFeed::temp_13),
        json::field("temp_14", &MetricsFeed::temp_14), json::field("temp_15", &MetricsFeed::temp_15),
        json::field("text_a", &MetricsFeed::text_a), json::field("text_b", &MetricsFeed::text_b),
        json::field("text_c", &MetricsFeed::text_c), json::field("text_d", &MetricsFeed::text_d));
  }
};

// A record of its own and not a bare string, so that the envelope nests it as
// "identifier":{"device_id":"dev-1"}. The object is written even when the text inside is empty.
struct Identifier {
  std::string device_id;

  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("device_id", &Identifier::device_id));
  }
};

// The envelope. "apikey" and "feedid" take any JSON value: the data module writes "", the alert
// module null. "feed" holds the rows of one kind.
template <typename Row>
struct MQTTMsg {
  // Initialised from a text so that it starts as the JSON string "", because a default-built
  // nlohmann::json would be null. Assigning nullptr later switches it to null.
  nlohmann::json apikey = "";
  nlohmann::json feedid = "";
  structs::Identifier identifier;
  std::string channel_definition_id;
  // An empty vector is written as null, not as [], so a reader of the envelope has to accept
  // either null or an array.
  std::vector<Row> feed;

  // Inside the template MQTTMsg means MQTTMsg<Row>, so this one list serves both message types,
  // while the row's own jsonFields() decides the text within "feed".
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("apikey", &MQTTMsg::apikey), json::field("feedid", &MQTTMsg::feedid),
                           json::field("identifier", &MQTTMsg::identifier),
                           json::field("channel_definition_id", &MQTTMsg::channel_definition_id),
                           json::field("feed", &MQTTMsg::feed));
  }
};

using MonitorMessage = MQTTMsg<MonitorFeed>;
using MetricsMessage = MQTTMsg<MetricsFeed>;
// A message whose rows (monitor or metric rows) are written already: it is written exactly as the
// MonitorMessage or MetricsMessage of the same rows.
using FeedMessage = MQTTMsg<json::RawJson>;

} // namespace vantrel::structs
