// The quick start of the installed tree, as the README tells a new user to run it: bin/quickstart
// --demo starts the agent with the stand-ins (feed-info API, trace service, AI engine learning from
// the feed rows, a mailbox under data/mail/) and plays an application with a slowdown, a failed
// request and an outage. Its phases are shortened through the settings; what an operator is told
// to look at must all appear: rows with the device's identity, a threshold alert, a
// failed-transaction alert, a heartbeat alert and their mails as files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/installed_tree.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) lines.push_back(std::move(value));
  }
  return lines;
}

class QuickStartTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (quickstart_) quickstart_->stop(40s);
  }

  std::vector<nlohmann::json> alertRecords() const {
    const auto file = tree_.path() / "data/export/APPLICATION_MONITORING_METRICS_JSON.jsonl";
    return std::filesystem::exists(file) ? jsonLines(testing::readFile(file)) : std::vector<nlohmann::json>{};
  }
  std::vector<std::string> mailSubjects() const {
    std::vector<std::string> subjects;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.path() / "data/mail", ignored)) {
      if (entry.path().extension() != ".eml") continue;
      std::istringstream mail(testing::readFile(entry.path()));
      for (std::string line; std::getline(mail, line);) {
        if (line.rfind("Subject: ", 0) == 0) subjects.push_back(line.substr(9));
      }
    }
    return subjects;
  }
  static bool anyOf(const std::vector<nlohmann::json>& records, bool (*match)(const nlohmann::json& feed)) {
    for (const auto& record : records) {
      if (record.contains("feed") && !record["feed"].empty() && match(record["feed"][0])) return true;
    }
    return false;
  }

  testing::InstalledTree tree_;
  std::unique_ptr<testing::SpawnedProgram> quickstart_;
};

bool thresholdAlert(const nlohmann::json& feed) {
  const std::string severity = feed.value("text_c", "");
  return feed.value("temp_15", 0) == 1 &&
         feed.value("text_a", "").find("GET /api/cart normally operates") != std::string::npos &&
         (severity == "low" || severity == "medium" || severity == "high" || severity == "critical");
}
bool failedTransactionAlert(const nlohmann::json& feed) {
  const std::string title = feed.value("text_a", "");
  return feed.value("text_c", "") == "high" && title.size() > 13 &&
         title.compare(title.size() - 13, 13, " returned 500") == 0;
}
bool heartbeatDown(const nlohmann::json& feed) {
  return feed.value("text_c", "") == "Critical" && feed.value("text_b", "") == "Monitoring-1";
}
bool heartbeatRecovered(const nlohmann::json& feed) {
  return feed.value("text_c", "") == "Info" && feed.value("text_b", "") == "Monitoring-1";
}

TEST_F(QuickStartTest, DemoShowsRowsWithIdentityEveryAlertAndTheirMails) {
  const testing::ScopedEnv settings[] = {
      {"VANTREL_STANDIN_ENGINE_LEARN_SECONDS", "4"},
      {"VANTREL_STANDIN_ENGINE_INTERVAL_SECONDS", "1"},
      {"VANTREL_STANDIN_ENGINE_LEARN_VALUES", "20"},
      {"VANTREL_DEMO_RATE", "8"},
      {"VANTREL_DEMO_SLOWDOWN_AFTER", "8"},
      {"VANTREL_DEMO_FAILURE_AFTER", "1"},
      {"VANTREL_DEMO_OUTAGE_AFTER", "2"},
      {"VANTREL_DEMO_OUTAGE_SECONDS", "6"},
      {"VANTREL_AM_ENABLE_AGENT", nullptr},
      {"VANTREL_AM_FEED_INFO_BASE_URL", nullptr},
      {"VANTREL_AM_EMAIL_HOST", nullptr},
      {"VANTREL_AM_EMAIL_PORT", nullptr},
      {"VANTREL_AM_EMAIL_ALERT_LEVELS", nullptr},
      {"VANX_API_KEY", nullptr},
      {"api_key", nullptr},
  };
  quickstart_ = std::make_unique<testing::SpawnedProgram>(tree_.path() / "bin/quickstart",
                                                          std::vector<std::string>{"--demo"}, tree_.path(),
                                                          testing::SpawnOptions{.errorsToOutput = true});
  ASSERT_TRUE(testing::waitUntil(
      [&] { return quickstart_->output().find("demo: traffic at") != std::string::npos; }, 90s))
      << quickstart_->output() << tree_.launcherLog();

  // Rows carry the identity the feed-info stand-in hands out.
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const auto file = tree_.path() / "data/export/am_monitor_data.jsonl";
        if (!std::filesystem::exists(file)) return false;
        const auto rows = jsonLines(testing::readFile(file));
        return !rows.empty() && rows.back()["identifier"]["device_id"] == "device-0001" &&
               rows.back()["feed"][0]["device_id"] == "device-0001";
      },
      30s))
      << quickstart_->output();

  // Every kind of alert, each recorded for the exporter.
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const auto records = alertRecords();
        return anyOf(records, thresholdAlert) && anyOf(records, failedTransactionAlert) &&
               anyOf(records, heartbeatDown) && anyOf(records, heartbeatRecovered);
      },
      75s))
      << quickstart_->output() << testing::readFile(tree_.path() / "data/logs/vantrel_apmalert.log");
  for (const auto& record : alertRecords()) EXPECT_EQ(record["identifier"]["device_id"], "device-0001");

  // And mailed: one file per mail under data/mail/.
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        bool threshold = false, failed = false, down = false, up = false;
        for (const auto& subject : mailSubjects()) {
          threshold = threshold || subject.find("GET /api/cart normally operates at") != std::string::npos;
          failed = failed || subject.find(" returned 500]") != std::string::npos;
          down = down || subject.find("[Critical Alert - [production] storefront") == 0;
          up = up || subject.find("[Info - [production] storefront") == 0;
        }
        return threshold && failed && down && up;
      },
      30s))
      << ::testing::PrintToString(mailSubjects());
}

} // namespace
} // namespace vantrel
