// The HTTP client against a real server on the loopback interface.

#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;

// Runs a real server on its own thread for each test and can hold answers back. The /held and
// /stalled-body handlers wait on releasedFlag_, which only TearDown sets, so they never complete
// while a test body runs.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // A header that was not sent reads as an empty text, so a request with only Client-Id "id3"
      // is answered "id=id3;secret=".
      res.set_content(
          "id=" + req.get_header_value("Client-Id") + ";secret=" + req.get_header_value("Client-Secret"),
          "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error":"no such device"})", "application/json");
    });
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/echo");
    });
    server_.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      waitForRelease();
      res.set_content("late", "text/plain");
    });
    // Status line and the first part of the body, then nothing until released.
    server_.Get("/stalled-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
        // The first call writes four bytes, so the next comes with offset 4 and blocks with the
        // body unfinished.
        if (offset == 0) return sink.write("part", 4);
        waitForRelease();
        sink.done();
        return true;
      });
    });
    // The system picks a free port, and it is bound before the thread starts so that base() is
    // valid once SetUp returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  void TearDown() override {
    // Must come first: a handler still waiting would keep the server from finishing, and join()
    // would hang.
    release();
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void waitForRelease() {
    std::unique_lock lock(mutex_);
    // The predicate covers a release that came before the wait, as well as spurious wake-ups.
    released_.wait(lock, [this] { return releasedFlag_; });
  }
  void release() {
    {
      // Setting the flag under the mutex keeps a waiter from missing the notification between its
      // check and its sleep.
      std::lock_guard lock(mutex_);
      releasedFlag_ = true;
    }
    released_.notify_all();
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool releasedFlag_ = false;
};

TEST_F(HttpClientTest, SendsHeadersAndReturnsStatusAndBody) {
  const HttpResponse response =
      httpGet(base() + "/echo", {{"Client-Id", "AbCdEfGhIj"}, {"Client-Secret", "s3cret"}}, 5s);
  ASSERT_TRUE(response.ok()) << response.error->message();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "id=AbCdEfGhIj;secret=s3cret");
}

TEST_F(HttpClientTest, AnyStatusIsAnAnswerAndRedirectsAreNotFollowed) {
  const HttpResponse missing = httpGet(base() + "/missing", {}, 5s);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"no such device"})");

  const HttpResponse moved = httpGet(base() + "/moved", {{"Client-Secret", "s3cret"}}, 5s);
  ASSERT_TRUE(moved.ok());
  // A followed redirect would have ended at /echo with status 200.
  EXPECT_EQ(moved.status, 302);
}

TEST_F(HttpClientTest, FailuresSayHowFarTheExchangeGot) {
  // Each row names the stage at which its exchange should fail. Only the cut-short body has a
  // status, since its 200 arrived before the stall.
  struct Case {
    const char* name;
    std::string url;
    std::vector<HttpHeader> headers;
    std::chrono::milliseconds timeout;
    HttpFailure failure;
    long status;
  };
  const int closedPort = vantrel::testing::freeLoopbackPort();
  const Case cases[] = {
      {"malformed URL", "http://[::1", {}, 5s, HttpFailure::kRequest, 0},
      {"scheme other than http(s)", "file:///etc/passwd", {}, 5s, HttpFailure::kRequest, 0},
      {"header value with a line break",
       base() + "/echo",
       {{"Client-Secret", "s3cret\r\nX-Evil: 1"}},
       5s,
       HttpFailure::kRequest,
       0},
      {"nothing listening",
       "http://127.0.0.1:" + std::to_string(closedPort) + "/",
       {},
       5s,
       HttpFailure::kTransport,
       0},
      {"deadline already passed", base() + "/echo", {}, 0ms, HttpFailure::kTransport, 0},
      {"no answer before the deadline", base() + "/held", {}, 300ms, HttpFailure::kTransport, 0},
      // Long enough for the status line to arrive even on a slow (sanitized) build.
      {"body cut short by the deadline", base() + "/stalled-body", {}, 3s, HttpFailure::kBody, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse response = httpGet(c.url, c.headers, c.timeout);
    EXPECT_EQ(response.failure, c.failure);
    EXPECT_EQ(response.status, c.status);
    ASSERT_TRUE(response.error.has_value());
    EXPECT_FALSE(response.error->message().empty());
    // The error may name the header but must not contain its value; the line-break row is the one
    // that passes this secret in.
    EXPECT_EQ(response.error->message().find("s3cret"), std::string::npos) << response.error->message();
  }
}

TEST_F(HttpClientTest, ConcurrentCallsEachGetTheirAnswer) {
  std::vector<std::thread> threads;
  // Sized up front, so each thread writes its own element and the vector never reallocates; the
  // results are read only after the joins.
  std::vector<HttpResponse> responses(8);
  for (std::size_t i = 0; i < responses.size(); ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      responses[i] = httpGet(base() + "/echo", {{"Client-Id", "id" + std::to_string(i)}}, 5s);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < responses.size(); ++i) {
    ASSERT_TRUE(responses[i].ok());
    EXPECT_EQ(responses[i].body, "id=id" + std::to_string(i) + ";secret=");
  }
}

} // namespace
} // namespace vantrel::platform
