#include "metric_rows.h"

#include <gtest/gtest.h>

#include "json/decode.h"
#include "testing/record_forms.h"

namespace vantrel::apmfeed {
namespace {

// Every case runs on both record forms; getMessageType and the other helpers of the full form are
// what addMetricsInfo computes for either.
template <typename Form>
class MetricRowsTest : public ::testing::Test {
 protected:
  static typename Form::Metricset metricsetFrom(std::string_view text) {
    typename Form::Metricset metricset;
    EXPECT_TRUE(json::decodeJson(metricset, text).ok()) << text;
    return metricset;
  }
  static structs::MetricsFeed rowFor(std::string_view text) {
    structs::MetricsFeed row;
    (void)addMetricsInfo(row, metricsetFrom(text));
    return row;
  }
};
TYPED_TEST_SUITE(MetricRowsTest, testing::RecordForms, testing::RecordFormName);

struct TypeCase {
  const char* samples;
  const char* messageType;
};

TYPED_TEST(MetricRowsTest, MessageTypeNamesTheCompleteGroupsInOrder) {
  const TypeCase cases[] = {
      {R"({"system.cpu.total.norm.pct":{"value":0.5},"system.memory.total":{"value":8},
          "system.memory.actual.free":{"value":2},"system.process.cpu.total.norm.pct":{"value":0.1}})",
       "process_cpu_memory,system_cpu_memory"},
      {R"({"jvm.memory.heap.used":{"value":1}})", ""},
      {R"({"jvm.memory.heap.used":{"value":1},"jvm.memory.non_heap.used":{"value":2}})", "jvm_used"},
      {R"({"jvm.memory.heap.committed":{"value":"x"},"jvm.memory.non_heap.committed":{}})", "jvm_commited"},
      {R"({"jvm.thread.count":{"value":12},"jvm.gc.alloc":{"value":3}})",
       "jvm_memory_allocation,jvm_thread_count"},
      {R"({})", ""},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.samples);
    const std::string metricset = std::string(R"({"samples":)") + c.samples + "}";
    EXPECT_EQ(this->rowFor(metricset).message_type, c.messageType);
    if constexpr (std::is_same_v<TypeParam, testing::FullRecords>) {
      EXPECT_EQ(getMessageType(this->metricsetFrom(metricset).samples), c.messageType);
    }
  }
}

TYPED_TEST(MetricRowsTest, ValueColumns) {
  const auto metricset = this->metricsetFrom(R"({"timestamp":1700000000123456,"samples":{
      "system.cpu.total.norm.pct":{"value":0.25},"system.process.cpu.total.norm.pct":{"value":0.125},
      "system.memory.total":{"value":8},"system.memory.actual.free":{"value":2},
      "jvm.memory.heap.committed":{"value":40},"jvm.memory.heap.used":{"value":30},
      "jvm.memory.heap.max":{"value":50},"jvm.memory.non_heap.used":{"value":7},
      "jvm.memory.non_heap.committed":{"value":9},"jvm.gc.alloc":{"value":11},
      "jvm.thread.count":{"value":12},"vm_thread_count":{"value":13}}})");
  structs::MetricsFeed row;
  ASSERT_TRUE(addMetricsInfo(row, metricset).ok());
  EXPECT_EQ(row.start_date, "2023-11-14");
  EXPECT_EQ(row.start_time, "2023-11-14T22:13:20Z");
  EXPECT_EQ(
      row.message_type,
      "process_cpu_memory,system_cpu_memory,jvm_commited,jvm_used,jvm_memory_allocation,jvm_thread_count");
  const double expected[] = {0.25, 0.125, 0.75, 40, 30, 50, 7, 40, 11, 13, 8, 0, 0, 0, 0};
  const double actual[] = {row.temp_1,  row.temp_2,  row.temp_3,  row.temp_4,  row.temp_5,
                           row.temp_6,  row.temp_7,  row.temp_8,  row.temp_9,  row.temp_10,
                           row.temp_11, row.temp_12, row.temp_13, row.temp_14, row.temp_15};
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "temp_" << i + 1;
}

TYPED_TEST(MetricRowsTest, MissingOrUnreadableSamplesGiveZero) {
  struct Case {
    const char* samples;
    double temp3;
    double temp10;
  };
  const Case cases[] = {
      // A JVM-only set has no total: the memory fraction is 0 rather than a division by zero.
      {R"({"jvm.thread.count":{"value":12}})", 0, 0},
      {R"({"system.memory.total":{"value":0},"system.memory.actual.free":{"value":2}})", 0, 0},
      {R"({"system.memory.total":{"value":"8"},"system.memory.actual.free":{"value":2}})", 0, 0},
      {R"({"system.memory.total":{"value":4},"vm_thread_count":{"value":true}})", 1, 0},
      {R"({"system.memory.total":{"value":1e308},"system.memory.actual.free":{"value":-1e308}})", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const structs::MetricsFeed row = this->rowFor(std::string(R"({"samples":)") + c.samples + "}");
    EXPECT_DOUBLE_EQ(row.temp_3, c.temp3);
    EXPECT_DOUBLE_EQ(row.temp_10, c.temp10);
  }
}

TYPED_TEST(MetricRowsTest, EmptyRowIsReportedForDropping) {
  structs::MetricsFeed row;
  const Result<void> empty = addMetricsInfo(row, this->metricsetFrom(R"({"samples":{"other":{"value":1}}})"));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "dropping empty feed data");

  // A value without a complete group is no error, though the feed drops the row for its type.
  structs::MetricsFeed partial;
  EXPECT_TRUE(
      addMetricsInfo(partial, this->metricsetFrom(R"({"samples":{"jvm.memory.heap.used":{"value":1}}})"))
          .ok());
  EXPECT_EQ(partial.message_type, "");
}

} // namespace
} // namespace vantrel::apmfeed
