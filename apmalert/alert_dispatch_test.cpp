/*
 * Exercises the dispatcher against an in-memory bus and without an alert flow, so that only the
 * metadata step and its errors are at work. One table covers readable and unreadable metadata; two
 * further tests check that an empty channel name is refused and how the JSON maps to fields.
 */
#include "alert_dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "alert_test_doubles.h"
#include "support/recording_log.h"

namespace vantrel::apmalert {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::StubBus;
using vantrel::testing::LogEntry;
using vantrel::testing::RecordingLog;

struct MetadataCase {
  // Becomes the generated test's suffix, so it must be unique and free of blanks and punctuation.
  std::string name;
  std::optional<std::string> stored; // nullopt: no "metadata" key
  std::string error;                 // part of the error; empty: success
};

class SendNotificationTest : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(SendNotificationTest, NeedsReadableMetadata) {
  const MetadataCase& c = GetParam();
  StubBus bus;
  if (c.stored) bus.redis_set_key("metadata", *c.stored);
  RecordingLog log;
  AlertDispatcher dispatcher(bus, log);

  auto sent = dispatcher.SendNotification("svc_cpu", "hard", 150, 100);
  if (c.error.empty()) {
    EXPECT_TRUE(sent.ok());
    EXPECT_THAT(log.entries(), IsEmpty());
    return;
  }
  ASSERT_FALSE(sent.ok());
  EXPECT_THAT(sent.error().message(), HasSubstr(c.error));
  // The returned error and the logged one are the same text, with the prefix only in the log.
  EXPECT_THAT(log.entries(), ElementsAre(LogEntry{"WARNING", "Error while getting metadata. Error - " +
                                                                 sent.error().message()}));
  EXPECT_THAT(bus.published(), IsEmpty());
}

// A member of the wrong type still counts as success, with that member left empty. [1, 2] is valid
// JSON, so it fails at the object check and not in the parser.
INSTANTIATE_TEST_SUITE_P(
    Metadata, SendNotificationTest,
    ::testing::Values(MetadataCase{"Present",
                                   R"({"service": {"name": "shop"}, "system": {"hostname": "web01"}})", ""},
                      MetadataCase{"WrongMemberTypeIsTolerated", R"({"service": {"name": 5}})", ""},
                      MetadataCase{"Missing", std::nullopt, "redis: nil"},
                      MetadataCase{"NotJson", "{service", "JSON"},
                      MetadataCase{"NotAnObject", "[1, 2]", "metadata is not a JSON object"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(SendNotificationTest, RefusesAnEmptyChannelName) {
  StubBus bus;
  RecordingLog log;
  AlertDispatcher dispatcher(bus, log);
  auto sent = dispatcher.SendNotification("", "soft", 1, 2);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message(), "channel name cannot be empty");
  // The name is checked first, so the bus is not read at all.
  EXPECT_EQ(bus.gets(), 0);
}

TEST(GetMetadataTest, ReadsTheFieldsAlertsReport) {
  StubBus bus;
  // The capital in Service must not matter, and members that alerts do not use, such as agent and
  // labels, must not cause an error.
  bus.redis_set_key("metadata",
                    R"({"Service": {"name": "shop", "environment": "prod", "language": {"name": "go"},
      "agent": {"name": "x"}}, "system": {"hostname": "web01", "platform": "linux"}, "labels": {"a": 1}})");
  RecordingLog log;
  AlertDispatcher dispatcher(bus, log);
  auto metadata = dispatcher.getMetadata();
  ASSERT_TRUE(metadata.ok());
  EXPECT_EQ(metadata->service.name, "shop");
  EXPECT_EQ(metadata->service.environment, "prod");
  EXPECT_EQ(metadata->service.language.name, "go");
  EXPECT_EQ(metadata->system.hostname, "web01");
  EXPECT_EQ(metadata->system.platform, "linux");
}

} // namespace
} // namespace vantrel::apmalert
