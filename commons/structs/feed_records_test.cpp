// Feed records: every key in its place, compact, with the escapes and number forms the exporter
// reads. The expected texts are written out key by key from the row definitions.

#include <gtest/gtest.h>

#include <string>

#include "json/encode.h"
#include "structs/feed.h"

namespace vantrel::structs {
namespace {

// Builds the sample row used by the order test and the envelope test; it must change together with
// kTransactionRowJson below. Parent name, parent id, sub type and resource stay unset, so the
// expected text also has empty strings between filled ones.
MonitorFeed transactionRow() {
  MonitorFeed row;
  row.device_id = "dev-1";
  row.use_case_id = "OAPM";
  row.environment = "production";
  row.hostname = "web-01";
  row.platform = "Linux";
  row.service_name = "checkout";
  row.service_type = "Java";
  row.start_date = "2023-11-14";
  row.start_time = "2023-11-14T22:13:20Z";
  // One whole second after start_time, while duration is 1032: the encoder writes the three values
  // as given and derives none from the others.
  row.end_time = "2023-11-14T22:13:21Z";
  row.transaction_name = "GET /api/orders?a=1&b=<2>";
  row.transaction_id = "945254c567a5417e";
  row.duration = 1032;
  row.event = "TRANSACTION";
  row.transaction_type = "request";
  row.transaction_status = 200;
  row.status_code_series = "HTTP 2xx";
  row.method = "GET";
  row.request_endpoint = "GET";
  row.request_header = R"({"Accept":["application/json"],"X-Tag":"<b>"})";
  row.address = "shop.example.com";
  row.port = 443;
  row.remote_address = "192.168.1.20";
  row.response_header = R"({"Content-Type":"text/html"})";
  row.response_status_code = 200;
  row.user_id = "u-42";
  row.page_referrer = "https://ref.example/?q=1&r=2";
  row.experience_tbt = 12;
  // 0.12 has no exact binary form, so this checks that the encoder gives the short text 0.12 and
  // not a long run of digits.
  row.experience_cls = 0.12;
  row.largest_contentful_paint = 812;
  row.first_contentful_paint = 405;
  row.time_to_first_byte = 95;
  row.browser = "Firefox";
  row.os = "Linux";
  row.device = "Other";
  row.location = "DE";
  row.state = "Berlin";
  row.latitude = 52.52;
  row.longitude = -13.405;
  return row;
}

constexpr const char* kTransactionRowJson =
    R"({"device_id":"dev-1","use_case_id":"OAPM","environment":"production","hostname":"web-01",)"
    R"("platform":"Linux","service_name":"checkout","service_type":"Java","start_date":"2023-11-14",)"
    R"("start_time":"2023-11-14T22:13:20Z","end_time":"2023-11-14T22:13:21Z",)"
    R"("transaction_name":"GET /api/orders?a=1\u0026b=\u003c2\u003e","transaction_parent_name":"",)"
    R"("transaction_id":"945254c567a5417e","transaction_parent_id":"","duration":1032,"event":"TRANSACTION",)"
    R"("transaction_type":"request","transaction_sub_type":"","transaction_status":200,)"
    R"("status_code_series":"HTTP 2xx","method":"GET","request_endpoint":"GET",)"
    R"("request_header":"{\"Accept\":[\"application/json\"],\"X-Tag\":\"\u003cb\u003e\"}",)"
    R"("address":"shop.example.com","port":443,"resource":"","remote_address":"192.168.1.20",)"
    R"("response_header":"{\"Content-Type\":\"text/html\"}","response_status_code":200,"user_id":"u-42",)"
    R"("page_referrer":"https://ref.example/?q=1\u0026r=2","experience_tbt":12,"experience_cls":0.12,)"
    R"("largest_contentful_paint":812,"first_contentful_paint":405,"time_to_first_byte":95,)"
    R"("browser":"Firefox","os":"Linux","device":"Other","location":"DE","state":"Berlin",)"
    R"("latitude":52.52,"longitude":-13.405})";

// The comparison is on the exact text, so a moved key fails here, which comparing parsed objects
// could miss.
TEST(FeedRecords, MonitorRowWritesEveryKeyInOrder) {
  EXPECT_EQ(json::encodeJson(transactionRow()), kTransactionRowJson);
}

TEST(FeedRecords, EmptyRowsKeepEveryKey) {
  // The braces value-initialise the row to empty strings and zeros. Doubles such as latitude are
  // expected as 0, in the same form as the integers.
  EXPECT_EQ(
      json::encodeJson(MonitorFeed{}),
      R"({"device_id":"","use_case_id":"","environment":"","hostname":"","platform":"","service_name":"",)"
      R"("service_type":"","start_date":"","start_time":"","end_time":"","transaction_name":"",)"
      R"("transaction_parent_name":"","transaction_id":"","transaction_parent_id":"","duration":0,"event":"",)"
      R"("transaction_type":"","transaction_sub_type":"","transaction_status":0,"status_code_series":"",)"
      R"("method":"","request_endpoint":"","request_header":"","address":"","port":0,"resource":"",)"
      R"("remote_address":"","response_header":"","response_status_code":0,"user_id":"","page_referrer":"",)"
      R"("experience_tbt":0,"experience_cls":0,"largest_contentful_paint":0,"first_contentful_paint":0,)"
      R"("time_to_first_byte":0,"browser":"","os":"","device":"","location":"","state":"","latitude":0,)"
      R"("longitude":0})");
  // MetricsFeed has its own field list, so the check on MonitorFeed says nothing about it.
  EXPECT_EQ(
      json::encodeJson(MetricsFeed{}),
      R"({"device_id":"","use_case_id":"","environment":"","hostname":"","platform":"","service_name":"",)"
      R"("service_type":"","start_date":"","start_time":"","region":"","endpoint_name":"","message_type":"",)"
      R"("temp_1":0,"temp_2":0,"temp_3":0,"temp_4":0,"temp_5":0,"temp_6":0,"temp_7":0,"temp_8":0,"temp_9":0,)"
      R"("temp_10":0,"temp_11":0,"temp_12":0,"temp_13":0,"temp_14":0,"temp_15":0,)"
      R"("text_a":"","text_b":"","text_c":"","text_d":""})");
}

// Fixes how doubles turn into text: a whole value has no decimal point, so 100 is written 100 and
// not 100.0, and slots left alone come out as 0.
TEST(FeedRecords, MetricsRowNumberForms) {
  MetricsFeed row;
  row.device_id = "dev-1";
  row.use_case_id = "OAPM";
  row.service_name = "checkout";
  row.message_type = "cpu,memory";
  row.temp_1 = 0.3125;
  // Larger than 4294967295, the top of an unsigned 32-bit integer, so narrowing on the way would
  // show. Plain digits are expected, without an exponent.
  row.temp_2 = 6442450944;
  // Large enough for the exponent form, which is expected with its plus sign, as 1e+21.
  row.temp_3 = 1e21;
  // The small end uses an exponent too, without zero padding: 1e-7, where printf would give 1e-07.
  row.temp_4 = 1e-7;
  row.temp_5 = -2.5;
  // The slots on both sides stay unused, so a value written under a neighbouring key would show.
  row.temp_11 = 100;
  row.text_d = "a&b";
  EXPECT_EQ(json::encodeJson(row),
            R"({"device_id":"dev-1","use_case_id":"OAPM","environment":"","hostname":"","platform":"",)"
            R"("service_name":"checkout","service_type":"","start_date":"","start_time":"","region":"",)"
            R"("endpoint_name":"","message_type":"cpu,memory","temp_1":0.3125,"temp_2":6442450944,)"
            R"("temp_3":1e+21,"temp_4":1e-7,"temp_5":-2.5,"temp_6":0,"temp_7":0,"temp_8":0,"temp_9":0,)"
            R"("temp_10":0,"temp_11":100,"temp_12":0,"temp_13":0,"temp_14":0,"temp_15":0,)"
            R"("text_a":"","text_b":"","text_c":"","text_d":"a\u0026b"})");
}

TEST(FeedRecords, EnvelopeCarriesIdentifierChannelAndRows) {
  MonitorMessage message;
  message.identifier.device_id = "dev-1";
  message.channel_definition_id = "mon-ch-9";
  // Two rows are the smallest feed that shows the comma between elements and none after the last.
  message.feed = {transactionRow(), transactionRow()};
  // The std::string around the first literal makes the + chain compile, since two character
  // pointers cannot be added.
  EXPECT_EQ(json::encodeJson(message),
            std::string(R"({"apikey":"","feedid":"","identifier":{"device_id":"dev-1"},)"
                        R"("channel_definition_id":"mon-ch-9","feed":[)") +
                kTransactionRowJson + "," + kTransactionRowJson + "]}");

  // Before the feed-info client has answered, the identifiers are empty texts.
  MetricsMessage early;
  // One blank row is enough to make "feed" an array; with none it would be null.
  early.feed.push_back(MetricsFeed{});
  const std::string text = json::encodeJson(early);
  // rfind with start position 0 can match only at index 0, so this is a starts-with test: a match
  // returns 0, anything else npos. The remaining keys of a blank row are covered by
  // EmptyRowsKeepEveryKey.
  EXPECT_EQ(text.rfind(R"({"apikey":"","feedid":"","identifier":{"device_id":""},"channel_definition_id":"",)"
                       R"("feed":[{"device_id":"",)",
                       0),
            0u);

  // The alert module leaves "apikey" and "feedid" null.
  MetricsMessage alert;
  // The members start as the string "", so null has to be assigned explicitly.
  alert.apikey = nullptr;
  alert.feedid = nullptr;
  // No row was added, so this also pins down that an empty vector is written as null and not as
  // [].
  EXPECT_EQ(json::encodeJson(alert),
            R"({"apikey":null,"feedid":null,"identifier":{"device_id":""},"channel_definition_id":"",)"
            R"("feed":null})");
}

} // namespace
} // namespace vantrel::structs
