// Failed-transaction and heartbeat alerts of the installed agent: the tree that `cmake --install`
// lays out, run by its launcher (private Redis on 5005, every module of the delivered list), the
// trace service stand-in (which also writes the service metadata of what it sees), the load
// generator publishing a failed request whose trace reaches the trace service only after its
// error record (so the alert comes from a retry), and the heartbeat
// prober watching an HTTP endpoint that goes down and comes back. Alert records are read on the bus
// and in the exporter stand-in's file, mails at a real SMTP server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SafeRedis_Core/safe_redis.h"
#include "feedinfo_standin_server.h"
#include "platform/redis_client.h"
#include "shared_constants.h"
#include "support/channel_reader.h"
#include "support/installed_tree.h"
#include "support/smtp_server.h"
#include "support/spawned_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// An application the prober watches: answers GET /health while it runs.
class MonitoredApp {
 public:
  MonitoredApp() : port_(testing::freeLoopbackPort()) { start(); }
  ~MonitoredApp() { stop(); }
  void start() {
    server_ = std::make_unique<httplib::Server>();
    server_->Get("/health", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    thread_ = std::thread([this] { server_->listen("127.0.0.1", port_); });
    if (!testing::waitUntil([this] { return server_->is_running(); })) {
      thread_.join();
      throw std::runtime_error("the monitored application cannot listen on port " + std::to_string(port_));
    }
  }
  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/health"; }

 private:
  int port_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// Every alert record published for the exporter, in order.
class RecordListener {
 public:
  RecordListener()
      : reader_(platform::RedisClientOptions{}, {"APPLICATION_MONITORING_METRICS_JSON"},
                [this](platform::RedisMessage&& message) {
                  std::lock_guard lock(mutex_);
                  records_.push_back(nlohmann::json::parse(message.payload));
                }) {}
  std::vector<nlohmann::json> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> records_;
  testing::ChannelReader reader_;
};

class AgentFailureAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own end of the secure bus, with the key of the tree's sample configuration.
    busHome_.write("config/config.json", tree_.read("config/config.json"));
    testing::ScopedWorkingDir inHome(busHome_.path());
    ASSERT_TRUE(safe_redis::Intialization().ok());

    tools::FeedInfoStandinOptions feed;
    feed.clientId = "ClientIdOk";
    feed.clientSecret = "client-secret-for-tests-000000001";
    feedInfo_ = std::make_unique<tools::FeedInfoStandin>(feed);
    ASSERT_TRUE(feedInfo_->start().ok());

    const std::string smtpPort = std::to_string(smtp_.port());
    const testing::ScopedEnv settings[] = {
        {"VANTREL_AM_ENABLE_AGENT", "true"},
        {"VANTREL_AM_FEED_INFO_BASE_URL", feedInfo_->baseUrl().c_str()},
        {"VANTREL_AM_SKELD_CLIENT_ID", feed.clientId.c_str()},
        {"VANTREL_AM_SKELD_CLIENT_SECRET", feed.clientSecret.c_str()},
        {"VANTREL_AM_EMAIL_HOST", "127.0.0.1"},
        {"VANTREL_AM_EMAIL_PORT", smtpPort.c_str()},
        {"VANTREL_AM_EMAIL_FROM", "agent@example.com"},
        {"VANTREL_AM_EMAIL_TO", "ops@example.com"},
        {"VANTREL_AM_EMAIL_ALERT_LEVELS", "critical,high,info"},
        {"VANX_API_KEY", nullptr},
        {"api_key", nullptr},
    };
    launcher_ = std::make_unique<testing::SpawnedProgram>(tree_.path() / "bin/launcher",
                                                          std::vector<std::string>{}, tree_.path(),
                                                          testing::SpawnOptions{.errorsToOutput = true});
    traces_ = std::make_unique<testing::SpawnedProgram>(tree_.path() / "lib/TraceService",
                                                        std::vector<std::string>{}, tree_.path());
    // Every module runs, the exporter stand-in last.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return tree_.launcherLog().find("[-] Everything started\n") != std::string::npos; }, 90s))
        << launcher_->output() << tree_.launcherLog();
    client_ = std::make_unique<platform::RedisClient>(platform::RedisClientOptions{});
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          return subscribers(kFailedTransactionChannel) == 1 && subscribers(kHeartbeatChannel) == 1 &&
                 plainSubscribers("APPLICATION_MONITORING_METRICS_JSON") >= 1;
        },
        30s));
  }

  void TearDown() override {
    // The launcher's shutdown stops the modules and its Redis.
    if (launcher_) launcher_->stop(30s);
  }

  long long plainSubscribers(std::string_view channel) {
    auto reply = client_->command({"PUBSUB", "NUMSUB", std::string(channel)});
    return reply && reply->elements.size() == 2 ? reply->elements[1].integer : -1;
  }
  long long subscribers(std::string_view channel) {
    return plainSubscribers(safe_redis::Custom_encrypt(safe_redis::busKey(), channel));
  }

  std::string alertLog() const { return tree_.read("data/logs/vantrel_apmalert.log"); }

  // A program of the tree's bin/, run from the tree (it reads the bus key there).
  std::unique_ptr<testing::SpawnedProgram> run(const std::string& program,
                                               const std::vector<std::string>& args) {
    return std::make_unique<testing::SpawnedProgram>(tree_.path() / "bin" / program, args, tree_.path(),
                                                     testing::SpawnOptions{.errorsToOutput = true});
  }

  testing::InstalledTree tree_;
  testing::TempDir busHome_;
  testing::SmtpServer smtp_;
  std::unique_ptr<tools::FeedInfoStandin> feedInfo_;
  std::unique_ptr<testing::SpawnedProgram> launcher_;
  std::unique_ptr<testing::SpawnedProgram> traces_;
  std::unique_ptr<platform::RedisClient> client_;
};

TEST_F(AgentFailureAlertsTest, FailedRequestAfterARetryAndAnApplicationDownAndBack) {
  RecordListener listener;
  MonitoredApp app;
  const auto prober = run("heartbeat-prober", {"-interval=0.2", "-timeout=1", "-failures=1",
                                               "prod:shop:web01:java:linux=" + app.url()});
  ASSERT_TRUE(testing::waitUntil([&] { return prober->output().find("probing") != std::string::npos; }));

  // One failed request; its transaction reaches the trace service 2 s after the error record.
  const auto loadgen =
      run("apm-loadgen", {"-mode=publish", "-count=1", "-batch=1", "-failed=100", "-trace-delay=2"});
  ASSERT_EQ(loadgen->waitForExit(30s), 0) << loadgen->output();
  EXPECT_THAT(loadgen->output(), HasSubstr(" failed=1 withheld=1 "));

  // The application goes down and comes back.
  app.stop();
  ASSERT_TRUE(
      testing::waitUntil([&] { return prober->output().find("down prod:shop:web01") != std::string::npos; }));
  ASSERT_TRUE(testing::waitUntil([&] { return listener.records().size() >= 1; }, 20s)) << alertLog();
  app.start();
  ASSERT_TRUE(testing::waitUntil([&] { return listener.records().size() >= 2; }, 20s)) << alertLog();

  // The failed request's alert, from the first retry about 10 s after its error record.
  ASSERT_TRUE(testing::waitUntil([&] { return listener.records().size() >= 3; }, 40s)) << alertLog();
  const auto records = listener.records();
  ASSERT_THAT(records, SizeIs(3));

  const auto down = records[0]["feed"][0];
  EXPECT_EQ(down["text_c"], "Critical");
  EXPECT_EQ(down["text_b"], "Monitoring-1");
  EXPECT_EQ(down["hostname"], "web01");
  EXPECT_EQ(down["service_name"], "shop");
  EXPECT_EQ(down["service_type"], "java");
  EXPECT_EQ(down["platform"], "linux");
  EXPECT_EQ(down["device_id"], "device-0001");
  const auto up = records[1]["feed"][0];
  EXPECT_EQ(up["text_c"], "Info");
  EXPECT_EQ(up["text_b"], "Monitoring-1");
  EXPECT_THAT(up["text_a"].get<std::string>(),
              StartsWith("The application shop - (hostname - web01) in the prod environment has recovered"));

  const std::string log = alertLog();
  std::smatch failed;
  ASSERT_TRUE(
      std::regex_search(log, failed,
                        std::regex("Error while processing transaction ([0-9a-f]{16}): empty list returned. "
                                   "Adding to retry queue.")))
      << log;
  const std::string id = failed[1];
  EXPECT_THAT(log, HasSubstr("Added retry item for transaction " + id + ", scheduled at "));
  EXPECT_TRUE(std::regex_search(
      log, std::regex("Worker [0-9]: Successfully processed transaction " + id + " on retry 1\n")))
      << log;
  const auto alert = records[2]["feed"][0];
  EXPECT_EQ(records[2]["identifier"]["device_id"], "device-0001");
  EXPECT_EQ(alert["use_case_id"], "OAPM");
  EXPECT_EQ(alert["text_c"], "high");
  EXPECT_EQ(alert["temp_15"], 1);
  // The service of the failed request, from the metadata the trace service stand-in keeps.
  EXPECT_THAT(alert["service_name"], ::testing::AnyOf("checkout-service", "inventory-api", "storefront"));
  EXPECT_NE(alert["hostname"], "");
  EXPECT_EQ(alert["text_b"],
            alert["hostname"].get<std::string>() + "_" + alert["endpoint_name"].get<std::string>());
  const std::string title = alert["text_a"];
  EXPECT_THAT(title, StartsWith("["));
  EXPECT_THAT(title, EndsWith(" returned 500"));
  const std::string body = alert["text_d"];
  EXPECT_THAT(body, HasSubstr("Transaction ID: " + id + "\n"));
  EXPECT_THAT(body,
              HasSubstr("--- Stack Trace ---\ncom.example.shop.OrderException: Could not commit order "));
  EXPECT_THAT(body, HasSubstr("Caused by: java.net.SocketTimeoutException: Read timed out\n"));
  EXPECT_THAT(alert["service_type"].get<std::string>(), HasSubstr(id)); // the trace's table

  // One mail each, in the same order.
  ASSERT_TRUE(smtp_.waitForMails(3, 20s));
  const auto mails = smtp_.mails();
  ASSERT_THAT(mails, SizeIs(3));
  EXPECT_EQ(testing::headerValue(mails[0].data, "Subject"),
            "[Critical Alert - [prod] shop - (hostname - web01) is unresponsive or down ]");
  EXPECT_EQ(testing::headerValue(mails[1].data, "Subject"),
            "[Info - [prod] shop - (hostname - web01) has recovered ]");
  EXPECT_EQ(testing::headerValue(mails[2].data, "Subject"), "[high - " + title + "]");
  EXPECT_THAT(testing::decodeQuotedPrintableBody(mails[2].data), HasSubstr("Could not commit order"));

  // The exporter stand-in wrote the same three records.
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const std::string exported = tree_.read("data/export/APPLICATION_MONITORING_METRICS_JSON.jsonl");
        return std::count(exported.begin(), exported.end(), '\n') == 3;
      },
      20s));
}

} // namespace
} // namespace vantrel
