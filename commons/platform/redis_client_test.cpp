#include "platform/redis_client.h"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "support/redis_server.h"

namespace vantrel::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vantrel::testing::RedisServer;
using vantrel::testing::waitUntil;
using namespace std::chrono_literals;

// Above the size from which the client writes an argument from the caller's memory.
constexpr std::size_t kLargeKeyBytes = 20'000;

// Sets only the port and the time limits. The host stays at its default, and the tests that
// compare addresses rely on that being 127.0.0.1.
RedisClientOptions optionsFor(int port) {
  RedisClientOptions options;
  options.port = port;
  options.connectTimeout = 2s;
  options.commandTimeout = 5s;
  return options;
}

// NUMSUB answers with a flat array of name and count, so one channel gives exactly two elements
// and the count is the second. A failed command gives -1, which no expected count equals, so a
// waitUntil around it keeps polling while the server is down.
long long subscriberCount(RedisClient& client, const std::string& channel) {
  auto reply = client.command({"PUBSUB", "NUMSUB", channel});
  if (!reply || reply->elements.size() != 2) return -1;
  return reply->elements[1].integer;
}

// Loops on receive() in its own thread and keeps what it got, until the subscription is closed.
class Receiver {
 public:
  explicit Receiver(RedisSubscription& subscription)
      : thread_([this, &subscription] {
          for (;;) {
            auto message = subscription.receive();
            // Taken only after receive() has returned; holding it during the wait would block
            // messages() and errors() for as long as the channel is quiet.
            std::lock_guard lock(mutex_);
            if (message) {
              messages_.push_back(std::move(*message));
            } else {
              errors_.push_back(message.error().message());
              // Only this exact text ends the loop. Other errors, such as a lost connection, are
              // recorded and receive() is called again, which is what makes it reconnect.
              if (message.error().message() == "redis: subscription closed") return;
            }
          }
        }) {}
  // The join returns only once the loop has seen the closed error, so close() must come first. The
  // subscription must also outlive this object, since the thread holds a reference to it.
  ~Receiver() { thread_.join(); }

  std::vector<RedisMessage> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::vector<RedisMessage> messages_;
  std::vector<std::string> errors_;
  std::thread thread_;
};

class RedisClientTest : public ::testing::Test {
 protected:
  // Must stay ahead of client_, whose initializer reads the port. Destruction runs in reverse, so
  // the client goes before the server.
  RedisServer server_;
  RedisClient client_{optionsFor(server_.port())};
};

TEST_F(RedisClientTest, SetGetAndExpiry) {
  ASSERT_TRUE(client_.set("plain", "value").ok());
  EXPECT_EQ(client_.get("plain").valueOr(std::string("?")), "value");
  // PTTL gives -1 for a key that exists but has no expiry, so set() without a duration must not
  // send one.
  EXPECT_EQ(client_.command({"PTTL", "plain"})->integer, -1);

  ASSERT_TRUE(client_.set("lasting", "v", 60s).ok());
  const long long ttl = client_.command({"PTTL", "lasting"})->integer;
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 60000);

  ASSERT_TRUE(client_.set("brief", "v", 30ms).ok());
  EXPECT_TRUE(waitUntil([&] {
    auto value = client_.get("brief");
    return !value && isRedisNil(value.error());
  }));
}

TEST_F(RedisClientTest, ValuesAndKeysAreBinarySafe) {
  const std::string key("k\0ey\r\n", 6);
  // The length 10 covers the nine written bytes and the literal's terminating zero. The bytes
  // include line ends and text shaped like a protocol length header, which would upset any code
  // that scans for delimiters.
  std::string value("\0\x01\xff\r\n$3\r\n", 10);
  value += std::string(1 << 20, '\0');
  ASSERT_TRUE(client_.set(key, value).ok());
  auto got = client_.get(key);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, value);
  EXPECT_FALSE(client_.get(std::string("k", 1)).ok()); // the key is not cut at the zero byte
}

TEST_F(RedisClientTest, MissingKeyAndErrorReplies) {
  auto missing = client_.get("absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "redis: nil");
  EXPECT_TRUE(isRedisNil(missing.error()));
  // A prefix added by wrap() must not hide the nil error from isRedisNil().
  EXPECT_TRUE(isRedisNil(Error::wrap("reading thresholds: ", missing.error())));

  ASSERT_TRUE(client_.command({"LPUSH", "list", "x"}).ok());
  auto wrongType = client_.get("list");
  ASSERT_FALSE(wrongType.ok());
  EXPECT_THAT(wrongType.error().message(), HasSubstr("WRONGTYPE"));
  EXPECT_FALSE(isRedisNil(wrongType.error()));
  EXPECT_TRUE(client_.ping().ok()) << "an error reply must leave the connection usable";
}

TEST_F(RedisClientTest, ManyThreadsShareOneClient) {
  RedisClientOptions options = optionsFor(server_.port());
  options.poolSize = 2; // fewer idle slots than threads: surplus connections are closed
  RedisClient shared(options);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string key = "own:" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        // Unique per thread and round: thread 3 in round 5 writes 605. Each thread touches only
        // its own key, so reading back a different value would mean that replies got mixed up
        // between threads.
        const std::string value = std::to_string(t * kRounds + i);
        if (!shared.command({"INCR", "counter"}) || !shared.set(key, value) ||
            shared.get(key).valueOr(std::string()) != value) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // INCR is atomic on the server, so 8 threads of 200 rounds must leave exactly 1600.
  EXPECT_EQ(shared.get("counter").valueOr(std::string()), std::to_string(kThreads * kRounds));
}

TEST_F(RedisClientTest, PipelineRepliesInOrderAndFailsOnAnErrorReply) {
  auto replies = client_.pipeline({{"SET", "a", std::string("1\0", 2)},
                                   {"GET", "a"},
                                   {"INCR", "n"},
                                   {"GET", "none"},
                                   {"RPUSH", "l", "x", "y"},
                                   {"LRANGE", "l", "0", "-1"}});
  ASSERT_TRUE(replies.ok()) << replies.error().message();
  ASSERT_EQ(replies->size(), 6u);
  EXPECT_EQ((*replies)[0].str, "OK");
  EXPECT_EQ((*replies)[1].str, std::string("1\0", 2));
  EXPECT_EQ((*replies)[2].integer, 1);
  // Inside a pipeline a missing key is an ordinary Nil reply, whereas get() turns it into an
  // error.
  EXPECT_EQ((*replies)[3].type, RedisReply::Type::Nil);
  EXPECT_EQ((*replies)[4].integer, 2);
  ASSERT_EQ((*replies)[5].elements.size(), 2u);
  EXPECT_EQ((*replies)[5].elements[1].str, "y");

  // The list l makes the second command fail, yet the server still runs the third: n goes from 1
  // to 2 to 3, which the GET below confirms.
  auto failed = client_.pipeline({{"INCR", "n"}, {"INCR", "l"}, {"INCR", "n"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message(), HasSubstr("WRONGTYPE"));
  // Every reply was read, so the pooled connection is still in step.
  EXPECT_EQ(client_.get("n").valueOr(std::string()), "3");
}

TEST_F(RedisClientTest, PublishReachesSubscriberOfEachChannel) {
  RedisSubscription subscription(optionsFor(server_.port()), {"alpha", std::string("be\0ta", 5)});
  Receiver receiver(subscription);
  // Redis does not store published messages, so one sent before the subscription exists would be
  // lost.
  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, "alpha") == 1; }));

  EXPECT_EQ(client_.publish("alpha", "one").valueOr(-1), 1);
  EXPECT_EQ(client_.publish(std::string("be\0ta", 5), std::string("t\0wo", 4)).valueOr(-1), 1);
  EXPECT_EQ(client_.publish("gamma", "not subscribed").valueOr(-1), 0);
  ASSERT_TRUE(waitUntil([&] { return receiver.messages().size() == 2; }));
  subscription.close();

  const auto messages = receiver.messages();
  EXPECT_EQ(messages[0].channel, "alpha");
  EXPECT_EQ(messages[0].payload, "one");
  EXPECT_EQ(messages[1].channel, std::string("be\0ta", 5));
  EXPECT_EQ(messages[1].payload, std::string("t\0wo", 4));
}

// Large arguments go out from the caller's memory rather than through hiredis's buffers; the
// command arrives whole, in order with the short ones around it.
TEST_F(RedisClientTest, LargeMessagesArriveWholeBetweenShortOnes) {
  RedisSubscription subscription(optionsFor(server_.port()), {"big"});
  Receiver receiver(subscription);
  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, "big") == 1; }));
  std::vector<std::string> sent;
  for (const std::size_t size : {std::size_t{16} << 10, std::size_t{100'003}, std::size_t{3} << 20}) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>((i * 131 + size) % 256);
    payload.replace(size / 2, 5, "\r\n$3\r");
    ASSERT_EQ(client_.publish("big", payload).valueOr(-1), 1);
    ASSERT_EQ(client_.publish("big", "short").valueOr(-1), 1);
    sent.push_back(std::move(payload));
    sent.emplace_back("short");
  }
  ASSERT_TRUE(waitUntil([&] { return receiver.messages().size() == sent.size(); }));
  subscription.close();
  const auto messages = receiver.messages();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(messages[i].payload.size(), sent[i].size()) << i;
    EXPECT_TRUE(messages[i].payload == sent[i]) << i;
  }
  const std::string key(kLargeKeyBytes, 'k'); // a large key and a large value in one command
  ASSERT_TRUE(client_.set(key, sent[4]).ok());
  EXPECT_TRUE(client_.get(key).valueOr(std::string()) == sent[4]);
}

TEST_F(RedisClientTest, PayloadsLeaveSpareRoomBehindThem) {
  RedisSubscription subscription(optionsFor(server_.port()), {"padded"});
  std::vector<std::string> payloads;
  std::thread receiving([&] {
    for (int i = 0; i < 3; ++i) {
      auto message = subscription.receive();
      payloads.push_back(message ? std::move(message->payload) : "<error>");
    }
  });
  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, "padded") == 1; }));
  for (const std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{100'000}}) {
    ASSERT_EQ(client_.publish("padded", std::string(size, 'p')).valueOr(-1), 1);
  }
  receiving.join();
  ASSERT_EQ(payloads.size(), 3u);
  for (const std::string& payload : payloads) {
    EXPECT_NE(payload, "<error>");
    EXPECT_GE(payload.capacity(), payload.size() + kPayloadSpareBytes) << payload.size();
  }
}

// A server on the loopback that answers one SUBSCRIBE to channel "a" and then writes `stream` in
// pieces of `piece` bytes, pausing between them so that the subscriber's reads end in the middle
// of heads and payloads; then it closes the connection.
class ScriptedPushServer {
 public:
  ScriptedPushServer(std::string stream, std::size_t piece) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, stream = std::move(stream), piece] { serve(stream, piece); });
  }
  ~ScriptedPushServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve(const std::string& stream, std::size_t piece) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    const int one = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string subscribe = "*2\r\n$9\r\nSUBSCRIBE\r\n$1\r\na\r\n";
    std::string request;
    char buffer[256];
    while (request.size() < subscribe.size()) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(request, subscribe);
    const std::string reply = "*3\r\n$9\r\nsubscribe\r\n$1\r\na\r\n:1\r\n" + stream;
    for (std::size_t at = 0; at < reply.size(); at += piece) {
      const std::string_view part = std::string_view(reply).substr(at, piece);
      if (::send(connection, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) break;
      std::this_thread::sleep_for(100us);
    }
    ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string pushedMessage(std::string_view channel, std::string_view payload) {
  return fmt::format("*3\r\n$7\r\nmessage\r\n${}\r\n{}\r\n${}\r\n{}\r\n", channel.size(), channel,
                     payload.size(), payload);
}

// Messages are read by the subscription itself, other replies by hiredis: whatever the pieces the
// stream arrives in, every message comes out whole and in order, and a stream that breaks off or
// goes wrong inside a message is a lost connection.
TEST(RedisSubscriptionReading, MessagesComeOutWholeWhereverTheReadsEnd) {
  const std::string small =
      pushedMessage("a", "first") + pushedMessage("a", "") +
      "*3\r\n$9\r\nsubscribe\r\n$1\r\nb\r\n:2\r\n" +            // not a message: hiredis reads it
      pushedMessage("a", "*3\r\n$7\r\nmessage\r\n\r\n") +              // a head inside a payload
      "*4\r\n$8\r\npmessage\r\n$1\r\n*\r\n$1\r\na\r\n$1\r\nx\r\n" +  // skipped as well
      pushedMessage(std::string("a\0\r\n", 4), "binary channel");
  const std::vector<std::string> smallPayloads = {"first", "", "*3\r\n$7\r\nmessage\r\n\r\n", "binary channel"};
  const std::string large(100'000, 'L');
  // Above the limit: left to hiredis, which skips it without copying the payload.
  const std::string refused(120'000, 'R');
  const std::string full = small + pushedMessage("a", large) + pushedMessage("a", refused) + pushedMessage("a", "last");
  std::vector<std::string> fullPayloads = smallPayloads;
  fullPayloads.push_back(large);
  fullPayloads.push_back("last");

  struct Case {
    const std::string& stream;
    std::size_t piece;
    const std::vector<std::string>& payloads;
    std::vector<std::string> refusedSizes;
  };
  for (const Case& c : {Case{small, 1, smallPayloads, {}}, Case{small, 2, smallPayloads, {}},
                        Case{small, 3, smallPayloads, {}}, Case{small, 7, smallPayloads, {}},
                        Case{full, 4096, fullPayloads, {"120000"}}, Case{full, 65536, fullPayloads, {"120000"}},
                        Case{full, full.size() + 64, fullPayloads, {"120000"}}}) {
    SCOPED_TRACE(c.piece);
    ScriptedPushServer server(c.stream, c.piece);
    std::vector<std::string> refusedSizes;
    PayloadLimit limit{110'000, [&](std::string_view, std::size_t bytes) {
                         refusedSizes.push_back(std::to_string(bytes));
                       }};
    RedisSubscription subscription(optionsFor(server.port()), {"a"}, limit);
    std::vector<std::string> received;
    for (;;) {
      auto message = subscription.receive();
      if (!message) {
        EXPECT_THAT(message.error().message(), HasSubstr("server closed the connection"));
        break;
      }
      received.push_back(message->payload);
      EXPECT_GE(message->payload.capacity(), message->payload.size() + kPayloadSpareBytes);
    }
    EXPECT_EQ(received, c.payloads);
    EXPECT_EQ(refusedSizes, c.refusedSizes);
  }
}

TEST(RedisSubscriptionReading, AStreamBrokenInsideAMessageIsALostConnection) {
  const std::string whole = pushedMessage("a", "payload");
  for (const auto& [stream, error] : std::vector<std::pair<std::string, std::string>>{
           {whole.substr(0, whole.size() - 4), "server closed the connection"}, // ends inside the payload
           {whole.substr(0, whole.size() - 2) + "XX", "Protocol error"},         // no CRLF behind it
       }) {
    ScriptedPushServer server(stream, 3);
    RedisSubscription subscription(optionsFor(server.port()), {"a"});
    auto message = subscription.receive();
    ASSERT_FALSE(message.ok());
    EXPECT_THAT(message.error().message(), HasSubstr(error));
    EXPECT_THAT(message.error().message(), HasSubstr("redis: subscription on 127.0.0.1:"));
  }
}

// A server that stops reading while a large command is written: the write gives up after the
// command time-out, and the next command gets a fresh connection.
TEST_F(RedisClientTest, LargeWriteToAStalledServerTimesOutAndTheClientRecovers) {
  RedisClientOptions options = optionsFor(server_.port());
  options.commandTimeout = 200ms;
  RedisClient impatient(options);
  ASSERT_TRUE(impatient.ping().ok());
  const int pid = vantrel::testing::redisServerPid(server_.port());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Far more than the loopback socket buffers of both ends hold.
  const auto stalled = impatient.set("stalled", std::string(std::size_t{64} << 20, 'x'));
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_FALSE(stalled.ok());
  EXPECT_THAT(stalled.error().message(), HasSubstr("SET on 127.0.0.1:"));
  EXPECT_THAT(stalled.error().message(), HasSubstr("i/o timeout after 200 ms"));
  EXPECT_TRUE(impatient.set("after", std::string(kLargeKeyBytes, 'y')).ok());
  EXPECT_EQ(impatient.get("after").valueOr(std::string()).size(), kLargeKeyBytes);
}

TEST_F(RedisClientTest, SubscriptionSubscribesAgainAfterServerRestart) {
  RedisSubscription subscription(optionsFor(server_.port()), {"events"});
  Receiver receiver(subscription);
  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, "events") == 1; }));
  ASSERT_EQ(client_.publish("events", "before").valueOr(-1), 1);
  ASSERT_TRUE(waitUntil([&] { return receiver.messages().size() == 1; }));

  server_.stop();
  // Waits until the loss has been noticed before restarting, so that the error is on record and
  // the later message must come through a new subscription.
  ASSERT_TRUE(waitUntil([&] { return !receiver.errors().empty(); }));
  EXPECT_THAT(receiver.errors().front(), HasSubstr("127.0.0.1:" + std::to_string(server_.port())));
  server_.start();

  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, "events") == 1; }));
  ASSERT_EQ(client_.publish("events", "after").valueOr(-1), 1);
  ASSERT_TRUE(waitUntil([&] { return receiver.messages().size() == 2; }));
  EXPECT_EQ(receiver.messages()[1].payload, "after");
  subscription.close();
}

TEST_F(RedisClientTest, CloseUnblocksReceiveAndLaterCallsFailAtOnce) {
  RedisSubscription subscription(optionsFor(server_.port()), {"quiet"});
  Result<RedisMessage> result = Error("not returned");
  std::thread blocked([&] { result = subscription.receive(); });
  // The count shows that receive() has connected and subscribed, so close() meets a call that is
  // already under way.
  ASSERT_TRUE(waitUntil([&] { return subscriberCount(client_, "quiet") == 1; }));
  subscription.close();
  blocked.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "redis: subscription closed");
  EXPECT_FALSE(subscription.receive().ok());

  // A subscription closed while it waits to dial again does not wait out its pause either.
  RedisSubscription unreachable(optionsFor(vantrel::testing::freeLoopbackPort()), {"x"});
  // This failed dial arms the retry pause that the next receive() starts with.
  EXPECT_FALSE(unreachable.receive().ok());
  std::thread pausing([&] { result = unreachable.receive(); });
  unreachable.close();
  pausing.join();
  EXPECT_FALSE(result.ok());
}

TEST_F(RedisClientTest, ClientWorksAgainAfterServerRestart) {
  ASSERT_TRUE(client_.set("k", "v").ok()); // leaves a pooled connection behind
  server_.stop();
  // The pooled connection is dead by now. The expected text is that of a refused dial, so the
  // client must have discarded it and tried a new one.
  auto down = client_.ping();
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message(),
            "redis: dial tcp 127.0.0.1:" + std::to_string(server_.port()) + ": Connection refused");
  server_.start();
  EXPECT_TRUE(client_.ping().ok());

  // Connections idle in the pool across a restart are noticed before use.
  ASSERT_TRUE(client_.set("k", "v").ok());
  server_.stop();
  server_.start();
  EXPECT_TRUE(client_.set("k", "again").ok());
}

TEST(RedisClientErrors, ConnectionRefusedNamesTheAddress) {
  const int port = vantrel::testing::freeLoopbackPort();
  const std::string expected = "redis: dial tcp 127.0.0.1:" + std::to_string(port) + ": Connection refused";
  RedisClient client(optionsFor(port));
  auto get = client.get("k");
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().message(), expected);
  EXPECT_FALSE(isRedisNil(get.error()));
  RedisSubscription subscription(optionsFor(port), {"c"});
  auto received = subscription.receive();
  ASSERT_FALSE(received.ok());
  EXPECT_EQ(received.error().message(), expected);
}

TEST_F(RedisClientTest, AuthFailureNeverShowsThePassword) {
  ASSERT_TRUE(client_.command({"CONFIG", "SET", "requirepass", "s3cret-pass"}).ok());
  RedisClientOptions wrong = optionsFor(server_.port());
  wrong.password = "wrong-pass";
  RedisClient rejected(wrong);
  auto denied = rejected.ping();
  ASSERT_FALSE(denied.ok());
  EXPECT_THAT(denied.error().message(), HasSubstr("AUTH"));
  EXPECT_THAT(denied.error().message(), Not(HasSubstr("wrong-pass")));
  RedisSubscription deniedSubscription(wrong, {"c"});
  auto deniedReceive = deniedSubscription.receive();
  ASSERT_FALSE(deniedReceive.ok());
  EXPECT_THAT(deniedReceive.error().message(), Not(HasSubstr("wrong-pass")));

  RedisClientOptions right = optionsFor(server_.port());
  right.password = "s3cret-pass";
  right.db = 3;
  RedisClient accepted(right);
  ASSERT_TRUE(accepted.set("in-db-3", "v").ok());
  // DBSIZE counts only the keys of the connection's selected database.
  EXPECT_EQ(accepted.command({"DBSIZE"})->integer, 1);
}

TEST_F(RedisClientTest, CommandTimeoutIsReportedAndTheClientRecovers) {
  RedisClientOptions options = optionsFor(server_.port());
  options.commandTimeout = 100ms;
  RedisClient impatient(options);
  // A BLPOP time-out of 0 waits without limit on the server and nothing pushes to this list, so
  // only the client's own 100 ms limit can end the call.
  auto blocked = impatient.command({"BLPOP", "never", "0"});
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.error().message(), HasSubstr("BLPOP on 127.0.0.1:"));
  EXPECT_THAT(blocked.error().message(), HasSubstr("i/o timeout after 100 ms"));
  // The timed-out connection is still owed a reply; using it again could hand that reply to a
  // later command.
  EXPECT_TRUE(impatient.ping().ok());
}

} // namespace
} // namespace vantrel::platform
