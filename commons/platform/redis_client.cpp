#include "platform/redis_client.h"

// Threads: RedisClient keeps idle hiredis contexts in idle_ under mutex_; a call takes one out,
// uses it without any lock and puts it back only when it is still healthy, so no two threads ever
// share a context. RedisSubscription's context is used by the one receiving thread; mutex_ only
// orders its replacement against close(), which shuts the socket down to wake a blocked read.

#include <fmt/format.h>
#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>

#include "platform/push_reader.h"

namespace vantrel::platform {

namespace {

timeval toTimeval(std::chrono::milliseconds value) {
  const auto ms = std::max<std::int64_t>(0, value.count());
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

std::string endpoint(const RedisClientOptions& options) {
  return fmt::format("{}:{}", options.host, options.port);
}

// The command name for error texts; arguments never appear there (they may hold a password).
std::string_view commandName(std::string_view name) {
  return name.substr(0, 32);
}

// hiredis reports a socket time-out as the bare EAGAIN text; say what it is.
std::string contextError(const redisContext* context, std::chrono::milliseconds timeout) {
  if (context == nullptr) return "cannot allocate a connection";
  if (context->err == REDIS_ERR_IO && std::strcmp(context->errstr, std::strerror(EAGAIN)) == 0) {
    return fmt::format("i/o timeout after {} ms", timeout.count());
  }
  if (context->err == REDIS_ERR_EOF) return "server closed the connection";
  return context->errstr;
}

Error dialError(const RedisClientOptions& options, const redisContext* context) {
  return Error(fmt::format("redis: dial tcp {}: {}", endpoint(options),
                           contextError(context, options.connectTimeout)));
}

// Argument vectors for hiredis without a heap allocation for the usual short commands.
template <typename Strings>
class ArgVector {
 public:
  explicit ArgVector(const Strings& args) : size_(args.size()) {
    if (size_ > kInline) {
      heapArgv_ = std::make_unique<const char*[]>(size_);
      heapLengths_ = std::make_unique<std::size_t[]>(size_);
    }
    const char** argv = data();
    std::size_t* lengths = this->lengths();
    std::size_t i = 0;
    for (const auto& arg : args) {
      argv[i] = arg.data();
      lengths[i] = arg.size();
      ++i;
    }
  }
  int count() const { return static_cast<int>(size_); }
  const char** data() { return size_ > kInline ? heapArgv_.get() : inlineArgv_.data(); }
  std::size_t* lengths() { return size_ > kInline ? heapLengths_.get() : inlineLengths_.data(); }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t size_;
  std::array<const char*, kInline> inlineArgv_{};
  std::array<std::size_t, kInline> inlineLengths_{};
  std::unique_ptr<const char*[]> heapArgv_;
  std::unique_ptr<std::size_t[]> heapLengths_;
};

// Converts a hiredis reply; an error reply anywhere in it fails the whole conversion.
Result<RedisReply> convertReply(const redisReply* reply) {
  RedisReply out;
  switch (reply->type) {
    case REDIS_REPLY_ERROR:
      return Error(std::string(reply->str, reply->len));
    case REDIS_REPLY_STATUS:
      out.type = RedisReply::Type::Status;
      out.str.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_STRING:
      out.type = RedisReply::Type::String;
      out.str.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = RedisReply::Type::Integer;
      out.integer = reply->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = RedisReply::Type::Array;
      out.elements.reserve(reply->elements);
      for (std::size_t i = 0; i < reply->elements; ++i) {
        auto element = convertReply(reply->element[i]);
        if (!element) return std::move(element).error();
        out.elements.push_back(std::move(*element));
      }
      break;
    default:
      out.type = RedisReply::Type::Nil;
      break;
  }
  return out;
}

struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// An idle connection has nothing to read; if its socket is readable or hung up, the server has
// closed it (typically a restart) and it must not be handed out.
bool idleConnectionAlive(const redisContext* context) {
  pollfd probe{context->fd, POLLIN, 0};
  return context->err == 0 && poll(&probe, 1, 0) == 0;
}

// Sends every byte of `parts` (continuing after partial sends), under the socket's send time-out
// as the client library writes; a peer that went away is an error, not a signal.
Result<void> sendAll(int fd, std::vector<iovec>& parts, std::chrono::milliseconds timeout) {
  std::size_t first = 0;
  for (;;) {
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
    if (first == parts.size()) return success();
    msghdr message{};
    message.msg_iov = parts.data() + first;
    message.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return Error(fmt::format("i/o timeout after {} ms", timeout.count()));
      return Error(std::generic_category().message(errno));
    }
    for (auto left = static_cast<std::size_t>(sent); left > 0; ++first) {
      if (left < parts[first].iov_len) {
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
        parts[first].iov_len -= left;
        break;
      }
      left -= parts[first].iov_len;
    }
  }
}

Error unexpectedReply(std::string_view command, const RedisReply& reply) {
  return Error(fmt::format("redis: {}: unexpected reply type {}", command, static_cast<int>(reply.type)));
}

} // namespace

bool isRedisNil(const Error& error) {
  return error.root().message() == kRedisNilMessage;
}

// ---- RedisClient ----

void RedisClient::ContextDeleter::operator()(redisContext* context) const {
  redisFree(context);
}

RedisClient::RedisClient(RedisClientOptions options) : options_(std::move(options)) {}

RedisClient::~RedisClient() = default;

Result<RedisClient::Connection> RedisClient::dial() const {
  Connection connection(
      redisConnectWithTimeout(options_.host.c_str(), options_.port, toTimeval(options_.connectTimeout)));
  if (!connection || connection->err != 0) return dialError(options_, connection.get());
  if (options_.commandTimeout.count() > 0)
    redisSetTimeout(connection.get(), toTimeval(options_.commandTimeout));
  redisEnableKeepAlive(connection.get());

  auto setUp = [&](std::string_view what, const std::vector<std::string_view>& args) -> Result<void> {
    ArgVector argv(args);
    ReplyPtr reply(static_cast<redisReply*>(
        redisCommandArgv(connection.get(), argv.count(), argv.data(), argv.lengths())));
    if (!reply) {
      return Error(fmt::format("redis: {} on {}: {}", what, endpoint(options_),
                               contextError(connection.get(), options_.commandTimeout)));
    }
    if (reply->type == REDIS_REPLY_ERROR) {
      return Error(fmt::format("redis: {} on {}: {}", what, endpoint(options_),
                               std::string_view(reply->str, reply->len)));
    }
    return success();
  };
  if (!options_.password.empty()) {
    if (auto r = setUp("AUTH", {"AUTH", options_.password}); !r) return std::move(r).error();
  }
  if (options_.db != 0) {
    const std::string db = std::to_string(options_.db);
    if (auto r = setUp("SELECT", {"SELECT", db}); !r) return std::move(r).error();
  }
  return connection;
}

Result<RedisClient::Connection> RedisClient::acquire() {
  for (;;) {
    Connection connection;
    {
      MutexLock lock(mutex_);
      if (idle_.empty()) break;
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    if (idleConnectionAlive(connection.get())) return connection;
  }
  return dial();
}

void RedisClient::release(Connection connection) {
  if (connection->err != 0) return;
  MutexLock lock(mutex_);
  if (idle_.size() < options_.poolSize) idle_.push_back(std::move(connection));
}

Error RedisClient::connectionFailed(const Connection& connection, std::string_view command) {
  return connectionFailed(command, contextError(connection.get(), options_.commandTimeout));
}

Error RedisClient::connectionFailed(std::string_view command, std::string_view reason) {
  Error error(fmt::format("redis: {} on {}: {}", commandName(command), endpoint(options_), reason));
  std::vector<Connection> stale;
  {
    MutexLock lock(mutex_);
    stale.swap(idle_);
  }
  return error; // `stale` closes its sockets outside the lock
}

Result<RedisReply> RedisClient::command(const std::vector<std::string_view>& args) {
  if (args.empty()) return Error("redis: empty command");
  auto connection = acquire();
  if (!connection) return std::move(connection).error();
  ArgVector argv(args);
  ReplyPtr reply(static_cast<redisReply*>(
      redisCommandArgv(connection->get(), argv.count(), argv.data(), argv.lengths())));
  if (!reply) return connectionFailed(*connection, args.front());
  auto converted = convertReply(reply.get());
  release(std::move(*connection));
  return converted;
}

Result<std::vector<RedisReply>> RedisClient::pipeline(const std::vector<std::vector<std::string>>& commands) {
  std::vector<std::vector<std::string_view>> views;
  views.reserve(commands.size());
  for (const auto& command : commands) views.emplace_back(command.begin(), command.end());
  auto each = pipelineEach(views);
  if (!each) return std::move(each).error();
  std::vector<RedisReply> replies;
  replies.reserve(each->size());
  for (Result<RedisReply>& reply : *each) {
    if (!reply) return std::move(reply).error();
    replies.push_back(std::move(*reply));
  }
  return replies;
}

Result<std::vector<Result<RedisReply>>> RedisClient::pipelineEach(
    const std::vector<std::vector<std::string_view>>& commands) {
  std::vector<Result<RedisReply>> replies;
  if (commands.empty()) return replies;
  for (const auto& command : commands) {
    if (command.empty()) return Error("redis: empty command in pipeline");
  }
  auto connection = acquire();
  if (!connection) return std::move(connection).error();
  redisContext* context = connection->get();
  for (const auto& command : commands) {
    ArgVector argv(command);
    if (redisAppendCommandArgv(context, argv.count(), argv.data(), argv.lengths()) != REDIS_OK) {
      return connectionFailed(*connection, command.front());
    }
  }
  // Every reply is read, error replies included, so the connection stays in step and can be
  // reused.
  replies.reserve(commands.size());
  for (const auto& command : commands) {
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK) return connectionFailed(*connection, command.front());
    ReplyPtr reply(static_cast<redisReply*>(raw));
    replies.push_back(convertReply(reply.get()));
  }
  release(std::move(*connection));
  return replies;
}

Result<std::string> RedisClient::get(std::string_view key) {
  auto reply = command({"GET", key});
  if (!reply) return std::move(reply).error();
  if (reply->type == RedisReply::Type::Nil) return Error(std::string(kRedisNilMessage));
  if (reply->type != RedisReply::Type::String) return unexpectedReply("GET", *reply);
  return std::move(reply->str);
}

Result<void> RedisClient::set(std::string_view key, std::string_view value,
                              std::chrono::milliseconds expiry) {
  const std::string ms = expiry.count() > 0 ? std::to_string(expiry.count()) : std::string();
  auto reply = ms.empty() ? command({"SET", key, value}) : command({"SET", key, value, "PX", ms});
  if (!reply) return std::move(reply).error();
  return success();
}

Result<long long> RedisClient::publish(std::string_view channel, std::span<const std::string_view> pieces) {
  std::size_t bytes = 0;
  for (const std::string_view piece : pieces) bytes += piece.size();
  auto connection = acquire();
  if (!connection) return std::move(connection).error();
  redisContext* const context = connection->get();
  // The command as the protocol frames it, around the channel and the message's pieces. A
  // connection from the pool has nothing left to write, so the socket is ours to write to.
  const std::string head = fmt::format("*3\r\n$7\r\nPUBLISH\r\n${}\r\n", channel.size());
  const std::string middle = fmt::format("\r\n${}\r\n", bytes);
  thread_local std::vector<iovec> parts; // reused: one per publishing thread
  parts.clear();
  const auto add = [](std::string_view piece) {
    parts.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
  };
  add(head);
  add(channel);
  add(middle);
  for (const std::string_view piece : pieces) add(piece);
  add("\r\n");
  if (auto sent = sendAll(context->fd, parts, options_.commandTimeout); !sent) {
    return connectionFailed("PUBLISH", sent.error().message());
  }
  void* raw = nullptr;
  if (redisGetReply(context, &raw) != REDIS_OK) return connectionFailed(*connection, "PUBLISH");
  ReplyPtr reply(static_cast<redisReply*>(raw));
  auto converted = convertReply(reply.get());
  release(std::move(*connection));
  if (!converted) return std::move(converted).error();
  if (converted->type != RedisReply::Type::Integer) return unexpectedReply("PUBLISH", *converted);
  return converted->integer;
}

Result<void> RedisClient::ping() {
  auto reply = command({"PING"});
  if (!reply) return std::move(reply).error();
  if (reply->str != "PONG") return unexpectedReply("PING", *reply);
  return success();
}

// ---- RedisSubscription ----

RedisSubscription::RedisSubscription(RedisClientOptions options, std::vector<std::string> channels,
                                     PayloadLimit limit)
    : options_(std::move(options)),
      channels_(std::move(channels)),
      limit_(std::move(limit)),
      reader_(std::make_unique<PushReader>(limit_.maxBytes)),
      reply_(std::make_unique<PushReply>()) {}

RedisSubscription::~RedisSubscription() {
  if (context_ != nullptr) redisFree(context_);
}

Error RedisSubscription::lostError(std::string_view what, std::string_view reason) const {
  return Error(fmt::format("redis: {} on {}: {}", what, endpoint(options_), reason));
}

void RedisSubscription::dropConnection() {
  reader_->reset();
  MutexLock lock(mutex_);
  if (context_ != nullptr) redisFree(context_);
  context_ = nullptr;
}

void RedisSubscription::close() {
  closed_ = true;
  MutexLock lock(mutex_);
  // Shutting the socket down (rather than freeing the context) wakes the owner's blocked read
  // without pulling the context out from under it.
  if (context_ != nullptr) shutdown(context_->fd, SHUT_RDWR);
  wake_.notify_all();
}

Result<void> RedisSubscription::connectAndSubscribe() {
  const Error closedError("redis: subscription closed");
  if (retryDelay_.count() > 0) {
    MutexLock lock(mutex_);
    wake_.wait_for(lock.native(), retryDelay_, [this] { return closed_.load(); });
    if (closed_) return closedError;
  }
  redisContext* context =
      redisConnectWithTimeout(options_.host.c_str(), options_.port, toTimeval(options_.connectTimeout));
  if (context == nullptr || context->err != 0) {
    Error error = dialError(options_, context);
    if (context != nullptr) redisFree(context);
    retryDelay_ =
        std::clamp(retryDelay_ * 2, std::chrono::milliseconds{100}, std::chrono::milliseconds{1000});
    return error;
  }
  {
    MutexLock lock(mutex_);
    if (closed_) {
      redisFree(context);
      return closedError;
    }
    context_ = context;
  }
  auto subscribed = handshake();
  if (!subscribed) {
    dropConnection();
    retryDelay_ =
        std::clamp(retryDelay_ * 2, std::chrono::milliseconds{100}, std::chrono::milliseconds{1000});
    return subscribed;
  }
  retryDelay_ = std::chrono::milliseconds{0};
  return success();
}

// AUTH and SUBSCRIBE under the command time-out (a hung server must not block the handshake),
// then no read time-out at all: a quiet channel is normal. The replies are read by the push
// reader, as everything after them is.
Result<void> RedisSubscription::handshake() {
  redisContext* const context = ownContext();
  if (options_.commandTimeout.count() > 0) redisSetTimeout(context, toTimeval(options_.commandTimeout));
  redisEnableKeepAlive(context);

  auto send = [this, context](std::string_view what,
                              const std::vector<std::string_view>& args) -> Result<void> {
    ArgVector argv(args);
    if (redisAppendCommandArgv(context, argv.count(), argv.data(), argv.lengths()) != REDIS_OK) {
      return lostError(what, contextError(context, options_.commandTimeout));
    }
    for (int done = 0; done == 0;) {
      if (redisBufferWrite(context, &done) != REDIS_OK) {
        return lostError(what, contextError(context, options_.commandTimeout));
      }
    }
    return success();
  };
  auto readReply = [this, context](std::string_view what) -> Result<void> {
    if (auto read = reader_->next(context->fd, *reply_, options_.commandTimeout); !read) {
      return lostError(what, read.error().message());
    }
    if (reply_->type == PushReply::Type::Error) return lostError(what, reply_->text);
    return success();
  };
  if (!options_.password.empty()) {
    if (auto r = send("AUTH", {"AUTH", options_.password}); !r) return r;
    if (auto r = readReply("AUTH"); !r) return r;
  }
  std::vector<std::string_view> subscribe{"SUBSCRIBE"};
  subscribe.insert(subscribe.end(), channels_.begin(), channels_.end());
  if (auto r = send("SUBSCRIBE", subscribe); !r) return r;
  // Redis confirms each channel in turn before it delivers anything else to this connection.
  for (std::size_t confirmed = 0; confirmed < channels_.size();) {
    if (auto r = readReply("SUBSCRIBE"); !r) return r;
    if (reply_->type == PushReply::Type::Array && reply_->kind == PushReply::Kind::Subscribe) ++confirmed;
  }
  redisSetTimeout(context, timeval{});
  return success();
}

Result<RedisMessage> RedisSubscription::receive() {
  if (closed_) return Error("redis: subscription closed");
  if (channels_.empty()) return Error("redis: subscription without channels");
  if (ownContext() == nullptr) {
    if (auto subscribed = connectAndSubscribe(); !subscribed) return std::move(subscribed).error();
  }
  PushReply& reply = *reply_;
  for (;;) {
    if (auto read = reader_->next(ownContext()->fd, reply, std::chrono::milliseconds{0}); !read) {
      Error error =
          closed_ ? Error("redis: subscription closed") : lostError("subscription", read.error().message());
      dropConnection();
      return error;
    }
    if (reply.type == PushReply::Type::Error) {
      Error error(fmt::format("redis: subscription on {}: {}", endpoint(options_), reply.text));
      dropConnection(); // subscribe again from a clean state
      return error;
    }
    if (reply.type == PushReply::Type::Array && reply.kind == PushReply::Kind::Message) {
      if (reply.refusedBytes > 0) {
        if (limit_.refused) limit_.refused(reply.channel, reply.refusedBytes);
        continue;
      }
      return RedisMessage{std::move(reply.channel), std::move(reply.payload)};
    }
    // Subscription confirmations and anything else that is not a message are skipped.
  }
}

} // namespace vantrel::platform
