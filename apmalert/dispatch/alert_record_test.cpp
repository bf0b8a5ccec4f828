/*
 * Checks three steps towards the outgoing alert data: a channel name becomes a release request, a
 * timestamp of unstated unit becomes microseconds, and an alert with its metadata, last
 * transaction, device identity and current time becomes a record holding one feed row. Expected
 * values are mostly complete JSON strings, so a renamed, reordered or dropped member fails the
 * test just as a wrong value does.
 */
#include "dispatch/alert_record.h"

#include <gtest/gtest.h>

#include "dispatch/channel_names.h"
#include "json/encode.h"

namespace vantrel::apmalert {
namespace {

TEST(ReleaseRequestTest, TypeAndNameFromTheChannel) {
  // The name stops at the region marker, so "US" does not reach the request.
  EXPECT_EQ(json::encodeJson(
                releaseRequestFor("_env_p_servicename_s_transactionname_GET /cart_transactionregion_US")),
            R"({"data_type":"transaction","data_name":"GET /cart"})");
  // A metric channel is released as "metricset" although its name contains "cpu", and its data
  // name is empty because there is no transaction name marker.
  EXPECT_EQ(json::encodeJson(releaseRequestFor("web01_metricschannel_system.cpu.total.norm.pct")),
            R"({"data_type":"metricset","data_name":""})");
}

// The unit is inferred from size alone: below 10^11 is seconds, below 10^14 milliseconds, below
// 10^17 microseconds, and from there nanoseconds. The neighbouring pairs fix each limit. A
// negative value falls under the seconds rule, so -2*10^13 times 10^6 would be -2*10^19, below the
// 64-bit minimum of about -9.2*10^18, and the result is clamped to that minimum.
TEST(NormalizeToMicrosecondsTest, OneInstantInEveryUnit) {
  const struct {
    std::int64_t value;
    std::int64_t micros;
  } cases[] = {
      {1700000000, 1700000000000000},
      {1700000000000, 1700000000000000},
      {1700000000000000, 1700000000000000},
      {1700000000000000000, 1700000000000000},
      {99999999999, 99999999999000000},       // largest taken as seconds
      {100000000000, 100000000000000},        // smallest taken as milliseconds
      {99999999999999, 99999999999999000},    // largest taken as milliseconds
      {100000000000000, 100000000000000},     // microseconds from here
      {99999999999999999, 99999999999999999}, // largest taken as microseconds
      {100000000000000000, 100000000000000},  // nanoseconds from here
      {0, 0},
      {-20000000000000, std::numeric_limits<std::int64_t>::min()}, // would overflow
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeToMicroseconds(c.value), c.micros) << c.value;
}

TEST(AlertRecordTest, MembersInOrderWithNullKeysAndAlertTexts) {
  structs::Metadata metadata;
  metadata.service.environment = "prod";
  metadata.service.name = "shop";
  metadata.system.hostname = "web01";
  metadata.system.platform = "linux";
  structs::Transaction last;
  last.name = "GET /cart";
  // Given in milliseconds so that the expected start time also depends on the unit being
  // recognised.
  last.timestamp = 1700000000000; // milliseconds
  const ThresholdAlert alert{"web01_GET /cart",          "transaction",      "critical",
                             "[request] GET /cart slow", "Detail <block>\n", "{\n  \"data\": []\n}"};
  // The current time of 5 would give a date in 1970; the expected 2023-11-14 shows that the
  // transaction's own timestamp wins.
  const auto record = buildThresholdAlertRecord(alert, metadata, last, DeviceIdentity{"dev-1", "chan-9"}, 5);
  EXPECT_EQ(
      json::encodeJson(record),
      R"({"apikey":null,"feedid":null,"identifier":{"device_id":"dev-1"},"channel_definition_id":"chan-9",)"
      R"("feed":[{"device_id":"dev-1","use_case_id":"OAPM","environment":"prod","hostname":"web01",)"
      R"("platform":"linux","service_name":"shop","service_type":"{\n  \"data\": []\n}",)"
      R"("start_date":"2023-11-14","start_time":"2023-11-14T22:13:20Z","region":"",)"
      R"("endpoint_name":"GET /cart","message_type":"VANXAlert","temp_1":0,"temp_2":0,"temp_3":0,)"
      R"("temp_4":0,"temp_5":0,"temp_6":0,"temp_7":0,"temp_8":0,"temp_9":0,"temp_10":0,"temp_11":0,)"
      R"("temp_12":0,"temp_13":0,"temp_14":0,"temp_15":1,"text_a":"[request] GET /cart slow",)"
      R"("text_b":"web01_GET /cart","text_c":"critical","text_d":"Detail \u003cblock\u003e\n"}]})");
}

// A default transaction has no usable time or name, so the row takes its date from the time passed
// in and leaves the endpoint name empty.
TEST(AlertRecordTest, MetricAlertWithoutTransactionUsesNow) {
  const ThresholdAlert alert{"web01_cpu", "cpu", "high", "System total CPU usage ...", "same", ""};
  const auto record = buildThresholdAlertRecord(alert, {}, {}, DeviceIdentity{}, 1700000000);
  ASSERT_EQ(record.feed.size(), 1u);
  const auto& row = record.feed[0];
  EXPECT_EQ(row.start_date, "2023-11-14");
  EXPECT_EQ(row.start_time, "2023-11-14T22:13:20Z");
  EXPECT_EQ(row.endpoint_name, "");
  EXPECT_EQ(row.service_type, "");
  // 3 is the code for cpu, in line with alertTypeCode.
  EXPECT_EQ(row.temp_15, 3);
  EXPECT_EQ(record.identifier.device_id, "");
  EXPECT_EQ(record.channel_definition_id, "");
}

} // namespace
} // namespace vantrel::apmalert
