#pragma once
// Redis access for every program: a client that many tasks share and a subscription that keeps
// itself alive across connection losses.
//
// Threads: RedisClient may be used from any number of threads at once; each call borrows one
// connection from a small pool (hiredis contexts are not thread-safe, so thread safety lives
// here). RedisSubscription belongs to the one thread that loops on receive(); close() may be
// called from any thread to make that receive() return.
// Binary safety: every argument and every reply is a byte string; enciphered names and payloads
// pass through unchanged.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_head.h"
#include "shared_constants.h"
#include "util/error.h"
#include "util/mutex.h"

struct redisContext;

namespace vantrel::platform {

// The text of the error a GET of a missing key returns (callers compare with isRedisNil()).
inline constexpr std::string_view kRedisNilMessage = "redis: nil";
bool isRedisNil(const Error& error);

struct RedisClientOptions {
  std::string host{kBusHost}; // the modules' bus unless set otherwise
  int port = kBusPort;
  std::string password; // AUTH when not empty
  std::int64_t db = 0;  // SELECT when not 0
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds commandTimeout{5000}; // read and write limit of one command
  std::size_t poolSize = 4;                       // idle connections kept
};

struct RedisReply {
  enum class Type { Nil, Status, Integer, String, Array };
  Type type = Type::Nil;
  std::string str;                  // Status and String
  long long integer = 0;            // Integer
  std::vector<RedisReply> elements; // Array
};

class RedisClient {
 public:
  explicit RedisClient(RedisClientOptions options);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Runs one command. A Redis error reply comes back as an Error with the server's text; a
  // connection failure as an Error whose text says so. Thread-safe.
  Result<RedisReply> command(const std::vector<std::string_view>& args);
  Result<RedisReply> command(std::initializer_list<std::string_view> args) {
    return command(std::vector<std::string_view>(args));
  }
  // Sends several commands on one connection in one round trip; the replies are in order.
  // The first error reply or connection failure fails the whole call.
  Result<std::vector<RedisReply>> pipeline(const std::vector<std::vector<std::string>>& commands);
  // The same, with a result per command: an error reply fails only its own command; a connection
  // failure fails the whole call.
  Result<std::vector<Result<RedisReply>>> pipelineEach(
      const std::vector<std::vector<std::string_view>>& commands);

  Result<std::string> get(std::string_view key); // missing key: Error kRedisNilMessage
  Result<void> set(std::string_view key, std::string_view value,
                   std::chrono::milliseconds expiry = std::chrono::milliseconds{0});
  Result<long long> publish(std::string_view channel, std::string_view message);
  Result<void> ping();

  const RedisClientOptions& options() const { return options_; }

 private:
  struct ContextDeleter {
    void operator()(redisContext* context) const;
  };
  using Connection = std::unique_ptr<redisContext, ContextDeleter>;
  Result<Connection> acquire();
  Result<Connection> dial() const;
  void release(Connection connection);
  // A connection failed: the idle ones most likely share its fate (server restart), so they go too.
  Error connectionFailed(const Connection& connection, std::string_view command);

  const RedisClientOptions options_;
  Mutex mutex_;
  std::vector<Connection> idle_ GUARDED_BY(mutex_);
};

// Room a subscription leaves behind every payload it receives (payload.capacity() is at least
// payload.size() plus this), so that a parser that reads a few bytes past the end of its input can
// take the payload where it lies instead of from a padded copy.
inline constexpr std::size_t kPayloadSpareBytes = 64;

struct RedisMessage {
  std::string channel;
  std::string payload; // with kPayloadSpareBytes of capacity behind it
};

// The largest payload a subscription takes. A larger message is skipped before its payload is
// copied anywhere: `refused` (when set) is told its channel (as on the wire) and size, and
// receive() goes on with the next message on the same connection.
struct PayloadLimit {
  std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
  std::function<void(std::string_view channel, std::size_t bytes)> refused;
};

class RedisSubscription {
 public:
  // Does not connect yet: the first receive() connects and subscribes.
  RedisSubscription(RedisClientOptions options, std::vector<std::string> channels, PayloadLimit limit = {});
  ~RedisSubscription();
  RedisSubscription(const RedisSubscription&) = delete;
  RedisSubscription& operator=(const RedisSubscription&) = delete;

  // Blocks until the next published message (subscription confirmations and payloads above the
  // limit are skipped). When the
  // connection is lost it returns the error; the next call connects and subscribes again before
  // it waits, so a Redis restart never silently ends a subscription. After a failed dial the next
  // call first pauses (100 ms, doubling up to 1 s; close() ends the pause), so a caller that
  // simply loops on receive() does not spin while the server is down. There is no read time-out:
  // a quiet channel is normal; TCP keepalive notices a vanished peer.
  Result<RedisMessage> receive();
  // Makes a blocked receive() return an error and every later receive() fail at once.
  void close();

  const std::vector<std::string>& channels() const { return channels_; }

 private:
  // Decodes pushed replies straight into reused buffers (defined in the .cpp).
  struct PushReader;

  Result<void> connectAndSubscribe();
  Result<void> handshake();
  // The next reply into reader_: a plain message is read by the subscription itself, its payload
  // straight from the socket into its string; anything else by hiredis. False when the connection
  // failed (the context then says how).
  bool readReply();
  bool readMessageBody(const MessageHead& head);
  bool readAhead(); // one read of more bytes behind those not used yet
  void dropConnection();
  Error lostError(std::string_view what) const;
  // Only the receiving thread replaces context_, so it reads it without the lock; the lock orders
  // a replacement against close() on another thread.
  redisContext* ownContext() const NO_THREAD_SAFETY_ANALYSIS { return context_; }

  const RedisClientOptions options_;
  const std::vector<std::string> channels_;
  const PayloadLimit limit_;
  std::unique_ptr<PushReader> reader_;
  std::chrono::milliseconds retryDelay_{0}; // pause before the next dial after a failed one
  Mutex mutex_;
  std::condition_variable wake_; // ends the retry pause on close()
  redisContext* context_ GUARDED_BY(mutex_) = nullptr;
  std::atomic<bool> closed_{false};
};

} // namespace vantrel::platform
