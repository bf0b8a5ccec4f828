/*
 * Calls GetTraces against a real HTTP server on the loopback interface, so request, header, time
 * limit and both layers of JSON decoding are exercised together. The server runs on its own thread
 * and answers from fields that the test sets first; a mutex guards these fields. Errors are
 * matched by their prefix, which tells the failing stage. The last test uses no server and needs a
 * port where nobody listens.
 */
#include "traces/trace_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shared_constants.h"

namespace vantrel::apmalert {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A trace service on a free loopback port whose answer each test sets.
class TraceServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(std::string(kTraceServicePath),
                [this](const httplib::Request& request, httplib::Response& response) {
                  // A unique_lock, because the wait below must give up the mutex while it blocks;
                  // otherwise release() could never take it to clear the flag.
                  std::unique_lock lock(mutex_);
                  seenId_ = request.get_header_value("Transaction-Id");
                  released_.wait(lock, [this] { return !holdAnswer_; });
                  response.status = status_;
                  response.set_content(body_, "application/json");
                });
    // Binding comes before the thread starts, so the port is known to url() at once;
    // listen_after_bind then blocks its thread until stop().
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only ends a server that is already running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(server_.is_running());
  }
  void TearDown() override {
    // Comes first: a handler still waiting for its release would keep the server from finishing,
    // and join() would hang.
    release();
    server_.stop();
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(kTraceServicePath);
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // Must be called before the request, since the handler looks at the flag when the request
  // arrives.
  void holdAnswer() {
    std::lock_guard lock(mutex_);
    holdAnswer_ = true;
  }
  void release() {
    {
      // The flag changes under the mutex, so a handler between its check and its wait cannot miss
      // the wake-up. The block ends before notify_all, so the woken handler finds the mutex free.
      std::lock_guard lock(mutex_);
      holdAnswer_ = false;
    }
    released_.notify_all();
  }
  std::string seenId() {
    std::lock_guard lock(mutex_);
    return seenId_;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  bool holdAnswer_ = false;
  int status_ = 200;
  std::string body_;
  std::string seenId_;
};

TEST_F(TraceServiceTest, DecodesTheTraceInsideTheJsonString) {
  // The body is one JSON string, which is why the inner quotes are escaped: the first decoding
  // yields the trace's text, the second its members.
  answer(200, R"("{\"transaction\": {\"id\": \"tx1\", \"name\": \"GET /cart\", \"duration\": 12.5,)"
              R"( \"experience\": {\"cls\": 0.12}}, \"spans\": [{\"id\": \"s1\"}, {\"id\": \"s2\"}],)"
              R"( \"metadata\": {\"service\": {\"name\": \"shop\"}}}")");
  auto trace = GetTraces(url(), "tx1");
  ASSERT_TRUE(trace.ok()) << trace.error().message();
  EXPECT_EQ(seenId(), "tx1");
  EXPECT_EQ(trace->Transaction.name, "GET /cart");
  EXPECT_EQ(trace->Transaction.duration, 12.5);
  ASSERT_EQ(trace->Spans.size(), 2u);
  EXPECT_EQ(trace->Spans[1].id, "s2");
  EXPECT_EQ(trace->Metadata.service.name, "shop");
}

TEST_F(TraceServiceTest, FailuresNameTheirCause) {
  // The rows with status 200 fail at different depths: the body is no JSON, is JSON but no string,
  // is a string with broken JSON, or is a string holding an array.
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {"NotFound", 404, "not found", "unexpected status 404: not found"},
      {"NotJson", 200, "<html>", "decoding JSON: "},
      {"ObjectInsteadOfString", 200, R"({"transaction": {}})", "decoding JSON: "},
      {"StringWithGarbage", 200, R"("{transaction")", "decoding JSON: "},
      {"StringWithArray", 200, R"("[1, 2]")", "decoding JSON: "},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body);
    auto trace = GetTraces(url(), "tx1");
    ASSERT_FALSE(trace.ok()) << c.name;
    EXPECT_THAT(trace.error().message(), StartsWith(c.error)) << c.name;
  }
}

TEST_F(TraceServiceTest, SlowServiceEndsAtTheLimit) {
  holdAnswer();
  // The handler holds its answer, so only the 200 ms limit can end this call.
  auto trace = GetTraces(url(), "tx1", std::chrono::milliseconds(200));
  release();
  ASSERT_FALSE(trace.ok());
  EXPECT_THAT(trace.error().message(), StartsWith("doing GET request: "));
}

TEST_F(TraceServiceTest, IdWithLineBreakIsNotSent) {
  auto trace = GetTraces(url(), "tx1\r\nX-Injected: 1");
  ASSERT_FALSE(trace.ok());
  EXPECT_THAT(trace.error().message(), StartsWith("creating request: "));
  // The handler records the header of each request it receives, so the untouched field shows that
  // no id arrived.
  EXPECT_EQ(seenId(), "");
}

TEST(TraceServiceDownTest, RefusedConnectionIsATransportError) {
  // Bind a port and close it again so that nothing listens there.
  const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socketFd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed address has port 0, which lets the system pick a free port; getsockname below reads
  // back which one.
  ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  ::close(socketFd);
  auto trace = GetTraces("http://127.0.0.1:" + std::to_string(port) + std::string(kTraceServicePath), "tx1");
  ASSERT_FALSE(trace.ok());
  EXPECT_THAT(trace.error().message(), StartsWith("doing GET request: "));
}

} // namespace
} // namespace vantrel::apmalert
