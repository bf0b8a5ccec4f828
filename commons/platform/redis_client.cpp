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
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace vantrel::platform {

namespace {

constexpr std::size_t kKeptReadBuffer = 1u << 20;

timeval toTimeval(std::chrono::milliseconds value) {
  // A negative duration counts as zero. The remainder keeps tv_usec below one million: 1500 ms
  // becomes 1 s and 500000 us.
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
  // A view into the caller's argument, cut at 32 bytes so that an overlong first argument cannot
  // flood the error text.
  return name.substr(0, 32);
}

// hiredis reports a socket time-out as the bare EAGAIN text; say what it is.
std::string contextError(const redisContext* context, std::chrono::milliseconds timeout) {
  if (context == nullptr) return "cannot allocate a connection";
  // The err code says only that I/O failed, so the time-out is recognised by its text. The timeout
  // parameter is used for the wording alone and must be the one that applied to the failed step.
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
  // Stores pointers into args, which must therefore outlive this object and stay unchanged. size_
  // has to be set before data() and lengths() are called, since both choose the inline or heap
  // storage by it.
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
  // Eight arguments still fit inline: a SET with PX has five, while a SUBSCRIBE to eight channels
  // has nine and goes to the heap.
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
        // Elements converted so far are dropped, so the caller sees the first error and no partial
        // array.
        if (!element) return std::move(element).error();
        out.elements.push_back(std::move(*element));
      }
      break;
    // A nil reply and a type without a case above both become Nil, so callers cannot tell them
    // apart.
    default:
      out.type = RedisReply::Type::Nil;
      break;
  }
  return out;
}

// Arguments from this size on are written from the caller's memory: hiredis would copy each twice
// (into the formatted command, then into its output buffer) and shift what a partial write left.
constexpr std::size_t kDirectArgBytes = 16u << 10;

bool hasLargeArgument(const std::vector<std::string_view>& args) {
  return std::any_of(args.begin(), args.end(), [](std::string_view arg) { return arg.size() >= kDirectArgBytes; });
}

// Marks `context` failed as hiredis does, so that contextError() tells what happened.
void setIoError(redisContext* context, int error) {
  context->err = REDIS_ERR_IO;
  std::snprintf(context->errstr, sizeof context->errstr, "%s", std::strerror(error));
}

// Writes `args` as one command straight to the socket of `context`, whose output buffer is empty
// (a pooled connection's always is): the framing of each argument is gathered in one buffer, the
// large arguments go from the caller's memory. The reply is then read with redisGetReply. On a
// failure the context is marked failed and false is returned.
bool writeCommandDirect(redisContext* context, const std::vector<std::string_view>& args) {
  std::string frame = fmt::format("*{}\r\n", args.size());
  // Where each piece of the command lies: in `frame` (offset, length) or in an argument.
  struct Piece {
    const char* external; // nullptr: frame[offset, offset + length)
    std::size_t offset;
    std::size_t length;
  };
  std::vector<Piece> pieces;
  std::size_t framed = 0; // bytes of `frame` already covered by a piece
  const auto closeFramePiece = [&] {
    if (frame.size() > framed) pieces.push_back(Piece{nullptr, framed, frame.size() - framed});
    framed = frame.size();
  };
  for (std::string_view arg : args) {
    fmt::format_to(std::back_inserter(frame), "${}\r\n", arg.size());
    if (arg.size() >= kDirectArgBytes) {
      closeFramePiece();
      pieces.push_back(Piece{arg.data(), 0, arg.size()});
    } else {
      frame.append(arg);
    }
    frame += "\r\n";
  }
  closeFramePiece();
  // `frame` is complete: its pieces can point into it now.
  std::vector<iovec> iov;
  iov.reserve(pieces.size());
  for (const Piece& piece : pieces) {
    const char* base = piece.external != nullptr ? piece.external : frame.data() + piece.offset;
    iov.push_back(iovec{const_cast<char*>(base), piece.length});
  }
  std::size_t next = 0;
  while (next < iov.size()) {
    msghdr message{};
    message.msg_iov = iov.data() + next;
    message.msg_iovlen = std::min<std::size_t>(iov.size() - next, IOV_MAX);
    // A peer that closed the connection is an error here, not a SIGPIPE.
    const ssize_t written = ::sendmsg(context->fd, &message, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      setIoError(context, errno); // EAGAIN: the command time-out passed
      return false;
    }
    // Skip what went out; a piece written in part goes on from where it stopped.
    auto left = static_cast<std::size_t>(written);
    while (next < iov.size() && left >= iov[next].iov_len) left -= iov[next++].iov_len;
    if (left > 0) {
      iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + left;
      iov[next].iov_len -= left;
    }
  }
  return true;
}

struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// An idle connection has nothing to read; if its socket is readable or hung up, the server has
// closed it (typically a restart) and it must not be handed out.
bool idleConnectionAlive(const redisContext* context) {
  // A zero time-out makes poll return at once; 0 means nothing to read, and a hang-up is reported
  // even though only POLLIN is asked for. A poll error also counts as dead, which costs no more
  // than a new dial.
  pollfd probe{context->fd, POLLIN, 0};
  return context->err == 0 && poll(&probe, 1, 0) == 0;
}

Error unexpectedReply(std::string_view command, const RedisReply& reply) {
  return Error(fmt::format("redis: {}: unexpected reply type {}", command, static_cast<int>(reply.type)));
}

} // namespace

bool isRedisNil(const Error& error) {
  // get() puts this text in its error for a missing key, which is how callers tell absence from
  // failure.
  return error.root().message() == kRedisNilMessage;
}

// ---- RedisClient ----

void RedisClient::ContextDeleter::operator()(redisContext* context) const {
  redisFree(context);
}

RedisClient::RedisClient(RedisClientOptions options) : options_(std::move(options)) {}

RedisClient::~RedisClient() = default;

Result<RedisClient::Connection> RedisClient::dial() const {
  // Owned from the start, so each early return below closes the socket. It can be null, which
  // dialError() accepts.
  Connection connection(
      redisConnectWithTimeout(options_.host.c_str(), options_.port, toTimeval(options_.connectTimeout)));
  if (!connection || connection->err != 0) return dialError(options_, connection.get());
  // With a command time-out of zero or less, reads have no limit and a silent server can block a
  // call indefinitely.
  if (options_.commandTimeout.count() > 0)
    redisSetTimeout(connection.get(), toTimeval(options_.commandTimeout));
  redisEnableKeepAlive(connection.get());

  // The step's name is passed apart from its arguments so that error texts can be built without
  // the password.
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
  // AUTH must precede SELECT, because a server that requires a password refuses other commands
  // until then.
  if (!options_.password.empty()) {
    if (auto r = setUp("AUTH", {"AUTH", options_.password}); !r) return std::move(r).error();
  }
  // A new connection starts in database 0, so selecting it would be a wasted round trip.
  if (options_.db != 0) {
    const std::string db = std::to_string(options_.db);
    if (auto r = setUp("SELECT", {"SELECT", db}); !r) return std::move(r).error();
  }
  return connection;
}

Result<RedisClient::Connection> RedisClient::acquire() {
  for (;;) {
    // Takes the most recently released connection first. Declared outside the locked block, a dead
    // one is tested and closed without holding mutex_; the loop then tries the next until the pool
    // is empty.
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
  // A broken connection is not pooled; it closes when the parameter is destroyed.
  if (connection->err != 0) return;
  MutexLock lock(mutex_);
  // poolSize limits idle connections, not open ones: if six calls finish with an empty pool of
  // size four, four connections are kept and two are closed.
  if (idle_.size() < options_.poolSize) idle_.push_back(std::move(connection));
}

Error RedisClient::connectionFailed(const Connection& connection, std::string_view command) {
  Error error(fmt::format("redis: {} on {}: {}", commandName(command), endpoint(options_),
                          contextError(connection.get(), options_.commandTimeout)));
  // The idle connections lead to the same server and have probably failed with this one, so they
  // are discarded together and the next call dials.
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
  redisContext* context = connection->get();
  ReplyPtr reply;
  if (hasLargeArgument(args)) {
    void* raw = nullptr;
    if (writeCommandDirect(context, args) && redisGetReply(context, &raw) == REDIS_OK) {
      reply.reset(static_cast<redisReply*>(raw));
    }
  } else {
    ArgVector argv(args);
    reply.reset(static_cast<redisReply*>(redisCommandArgv(context, argv.count(), argv.data(), argv.lengths())));
  }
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
    // The first error reply becomes the whole result, but the commands were all sent: if the
    // second of three fails, the first and third may still have taken effect.
    if (!reply) return std::move(reply).error();
    replies.push_back(std::move(*reply));
  }
  return replies;
}

Result<std::vector<Result<RedisReply>>> RedisClient::pipelineEach(
    const std::vector<std::vector<std::string_view>>& commands) {
  // The outer Result reports a broken exchange; each inner one holds the outcome of the command at
  // the same position.
  std::vector<Result<RedisReply>> replies;
  if (commands.empty()) return replies;
  // Checked before a connection is taken, so nothing is sent when one command is empty; the error
  // paths below also rely on front() existing.
  for (const auto& command : commands) {
    if (command.empty()) return Error("redis: empty command in pipeline");
  }
  auto connection = acquire();
  if (!connection) return std::move(connection).error();
  redisContext* context = connection->get();
  for (const auto& command : commands) {
    ArgVector argv(command);
    // This only fills the context's output buffer; the first redisGetReply sends it. After a
    // failure the buffer may hold part of the pipeline, so the connection is not released for
    // reuse.
    if (redisAppendCommandArgv(context, argv.count(), argv.data(), argv.lengths()) != REDIS_OK) {
      return connectionFailed(*connection, command.front());
    }
  }
  // Every reply is read, error replies included, so the connection stays in step and can be
  // reused.
  replies.reserve(commands.size());
  for (const auto& command : commands) {
    void* raw = nullptr;
    // Replies arrive in command order, which lets a failure name its command. Replies already read
    // are then lost.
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
  // A missing key is an error, whereas a key that holds an empty value returns an empty string.
  if (reply->type == RedisReply::Type::Nil) return Error(std::string(kRedisNilMessage));
  if (reply->type != RedisReply::Type::String) return unexpectedReply("GET", *reply);
  return std::move(reply->str);
}

Result<void> RedisClient::set(std::string_view key, std::string_view value,
                              std::chrono::milliseconds expiry) {
  // Zero or less sends a plain SET, which stores the key without expiry; 250 ms adds "PX" "250".
  // The text is a local because the arguments are only views of it.
  const std::string ms = expiry.count() > 0 ? std::to_string(expiry.count()) : std::string();
  auto reply = ms.empty() ? command({"SET", key, value}) : command({"SET", key, value, "PX", ms});
  if (!reply) return std::move(reply).error();
  return success();
}

Result<long long> RedisClient::publish(std::string_view channel, std::string_view message) {
  auto reply = command({"PUBLISH", channel, message});
  if (!reply) return std::move(reply).error();
  if (reply->type != RedisReply::Type::Integer) return unexpectedReply("PUBLISH", *reply);
  // The number of subscribers reached; 0 is a success with nobody listening.
  return reply->integer;
}

Result<void> RedisClient::ping() {
  auto reply = command({"PING"});
  if (!reply) return std::move(reply).error();
  if (reply->str != "PONG") return unexpectedReply("PING", *reply);
  return success();
}

// ---- RedisSubscription ----

// hiredis builds a tree of heap objects for every reply; a subscriber on a busy channel would pay
// several allocations per message for nothing. These reply functions decode the pushed
// ["message", channel, payload] arrays straight into reused strings instead.
struct RedisSubscription::PushReader {
  enum class Top { None, Status, Error, Integer, Nil, Array };
  enum class Kind { Other, Message, Subscribe };

  explicit PushReader(std::size_t limit) : maxPayload(limit) {}

  const std::size_t maxPayload;
  Top top = Top::None;
  Kind kind = Kind::Other;
  std::string text; // a top-level status or error reply
  std::string channel;
  std::string payload;
  std::size_t refusedBytes = 0; // size of a payload above maxPayload, which is not copied

  // Bytes the subscription read from the socket itself and has not used yet: ahead[begin, end).
  // Only while hiredis holds no bytes of its own; what is left when a reply turns out not to be a
  // plain message is handed to hiredis.
  std::vector<char> ahead;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view unread() const { return {ahead.data() + begin, end - begin}; }
  void consume(std::size_t bytes) { begin += bytes; }

  // Makes room for a payload of `bytes` and the spare room behind it. The payload of the message
  // before was moved out, so this reserves anew.
  void reservePayload(std::size_t bytes) { payload.reserve(bytes + kPayloadSpareBytes); }

  static PushReader* self(const redisReadTask* task) { return static_cast<PushReader*>(task->privdata); }
  // Elements of the top-level array; anything nested deeper is ignored.
  static bool isPushElement(const redisReadTask* task) {
    return task->parent != nullptr && task->parent->parent == nullptr;
  }

  static void* createString(const redisReadTask* task, char* str, std::size_t len) {
    PushReader* reader = self(task);
    try {
      if (task->parent == nullptr) {
        reader->top = task->type == REDIS_REPLY_ERROR ? Top::Error : Top::Status;
        reader->text.assign(str, len);
      } else if (isPushElement(task)) {
        const std::string_view value(str, len);
        switch (task->idx) {
          case 0:
            reader->kind = value == "message"     ? Kind::Message
                           : value == "subscribe" ? Kind::Subscribe
                                                  : Kind::Other;
            break;
          case 1:
            reader->channel.assign(value);
            break;
          case 2:
            if (len > reader->maxPayload) {
              reader->payload.clear();
              reader->refusedBytes = len;
            } else {
              reader->reservePayload(len);
              reader->payload.assign(value);
            }
            break;
          default:
            break;
        }
      }
    } catch (const std::bad_alloc&) {
      return nullptr; // hiredis reports "Out of memory"
    }
    return reader;
  }
  static void* createArray(const redisReadTask* task, int /*elements*/) {
    PushReader* reader = self(task);
    if (task->parent == nullptr) {
      reader->top = Top::Array;
      reader->kind = Kind::Other;
      reader->refusedBytes = 0;
    }
    return reader;
  }
  static void* createInteger(const redisReadTask* task, long long /*value*/) {
    PushReader* reader = self(task);
    if (task->parent == nullptr) reader->top = Top::Integer;
    return reader;
  }
  static void* createNil(const redisReadTask* task) {
    PushReader* reader = self(task);
    if (task->parent == nullptr) reader->top = Top::Nil;
    return reader;
  }
  static void freeObject(void* /*object*/) {} // the objects are the reader itself

  static redisReplyObjectFunctions functions;
};

// Filled by position, so the order must follow the struct's declaration in hiredis.
redisReplyObjectFunctions RedisSubscription::PushReader::functions = {
    &PushReader::createString, &PushReader::createArray, &PushReader::createInteger, &PushReader::createNil,
    &PushReader::freeObject};

RedisSubscription::RedisSubscription(RedisClientOptions options, std::vector<std::string> channels,
                                     PayloadLimit limit)
    : options_(std::move(options)),
      channels_(std::move(channels)),
      limit_(std::move(limit)),
      reader_(std::make_unique<PushReader>(limit_.maxBytes)) {}

RedisSubscription::~RedisSubscription() {
  // No lock is taken: receive() and close() must have returned in other threads by now.
  if (context_ != nullptr) redisFree(context_);
}

Error RedisSubscription::lostError(std::string_view what) const {
  // Reads the error from the context, so it must be called before dropConnection() frees it.
  return Error(fmt::format("redis: {} on {}: {}", what, endpoint(options_),
                           contextError(ownContext(), options_.commandTimeout)));
}

void RedisSubscription::dropConnection() {
  // The lock keeps close() from shutting down a context that is being freed. The null left behind
  // makes the next receive() connect again.
  MutexLock lock(mutex_);
  if (context_ != nullptr) redisFree(context_);
  context_ = nullptr;
}

void RedisSubscription::close() {
  // Set before the lock is taken. connectAndSubscribe() checks it under the same lock before
  // storing context_, so either it sees the flag or the code below sees the new context.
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
  reader_->begin = reader_->end = 0; // nothing read on the connection before belongs to this one
  return success();
}

// AUTH and SUBSCRIBE under the command time-out (a hung server must not block the handshake),
// then no read time-out at all: a quiet channel is normal.
Result<void> RedisSubscription::handshake() {
  redisContext* const context = ownContext();
  if (options_.commandTimeout.count() > 0) redisSetTimeout(context, toTimeval(options_.commandTimeout));
  redisEnableKeepAlive(context);
  context->reader->fn = &PushReader::functions;
  context->reader->privdata = reader_.get();
  // hiredis frees its read buffer whenever it empties and holds more than 16 KiB, so a subscriber
  // of messages of some tens of kilobytes grew it anew (16, 32, 64, 128 KiB, copying each time)
  // for every message. It keeps buffers up to kKeptReadBuffer; larger ones still go back.
  context->reader->maxbuf = kKeptReadBuffer;

  auto readReply = [this, context](std::string_view what) -> Result<void> {
    void* raw = nullptr;
    if (redisGetReply(context, &raw) != REDIS_OK) return lostError(what);
    if (reader_->top == PushReader::Top::Error) {
      return Error(fmt::format("redis: {} on {}: {}", what, endpoint(options_), reader_->text));
    }
    return success();
  };
  if (!options_.password.empty()) {
    const std::vector<std::string_view> auth{"AUTH", options_.password};
    ArgVector argv(auth);
    redisAppendCommandArgv(context, argv.count(), argv.data(), argv.lengths());
    if (auto r = readReply("AUTH"); !r) return r;
  }
  std::vector<std::string_view> subscribe{"SUBSCRIBE"};
  subscribe.insert(subscribe.end(), channels_.begin(), channels_.end());
  ArgVector argv(subscribe);
  redisAppendCommandArgv(context, argv.count(), argv.data(), argv.lengths());
  // Redis confirms each channel in turn before it delivers anything else to this connection.
  for (std::size_t confirmed = 0; confirmed < channels_.size();) {
    if (auto r = readReply("SUBSCRIBE"); !r) return r;
    if (reader_->top == PushReader::Top::Array && reader_->kind == PushReader::Kind::Subscribe) ++confirmed;
  }
  redisSetTimeout(context, timeval{});
  return success();
}

namespace {

// Bytes read at a time for the heads of messages; a payload's remainder is read in one go.
constexpr std::size_t kHeadRead = 16u << 10;

void setEofError(redisContext* context) {
  context->err = REDIS_ERR_EOF;
  std::snprintf(context->errstr, sizeof context->errstr, "%s", "Server closed the connection");
}

// One read(2) of up to `bytes` into `into`, marking `context` failed (as hiredis would) on an
// error or the end of the stream.
bool readSome(redisContext* context, char* into, std::size_t bytes, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(context->fd, into, bytes);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      setEofError(context);
      return false;
    }
    if (errno != EINTR) {
      setIoError(context, errno);
      return false;
    }
  }
}

} // namespace

bool RedisSubscription::readAhead() {
  PushReader& r = *reader_;
  if (r.begin > 0) { // keep the unread bytes at the front
    std::memmove(r.ahead.data(), r.ahead.data() + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
  }
  if (r.ahead.size() < r.end + kHeadRead) r.ahead.resize(r.end + kHeadRead);
  std::size_t got = 0;
  if (!readSome(ownContext(), r.ahead.data() + r.end, kHeadRead, got)) return false;
  r.end += got;
  return true;
}

bool RedisSubscription::readMessageBody(const MessageHead& head) {
  PushReader& r = *reader_;
  r.channel.assign(head.channel);
  r.consume(head.headBytes);
  r.reservePayload(head.payloadBytes);
  const std::size_t buffered = std::min(head.payloadBytes, r.unread().size());
  r.payload.assign(r.unread().substr(0, buffered));
  r.consume(buffered);
  // The rest of the payload goes from the socket straight into its string.
  r.payload.resize(head.payloadBytes);
  for (std::size_t have = buffered; have < head.payloadBytes;) {
    std::size_t got = 0;
    if (!readSome(ownContext(), r.payload.data() + have, head.payloadBytes - have, got)) return false;
    have += got;
  }
  while (r.unread().size() < 2) {
    if (!readAhead()) return false;
  }
  if (r.unread().substr(0, 2) != "\r\n") {
    redisContext* context = ownContext();
    context->err = REDIS_ERR_PROTOCOL;
    std::snprintf(context->errstr, sizeof context->errstr, "%s", "Protocol error: a message not ended by CRLF");
    return false;
  }
  r.consume(2);
  r.top = PushReader::Top::Array;
  r.kind = PushReader::Kind::Message;
  r.refusedBytes = 0;
  return true;
}

bool RedisSubscription::readReply() {
  redisContext* context = ownContext();
  PushReader& r = *reader_;
  // While hiredis holds bytes it read ahead, it reads on: the next reply starts there.
  if (context->reader->pos == context->reader->len) {
    for (;;) {
      MessageHead head;
      const HeadStatus status = parseMessageHead(r.unread(), head);
      if (status == HeadStatus::kComplete && head.payloadBytes <= r.maxPayload) return readMessageBody(head);
      if (status != HeadStatus::kNeedMore) break; // another reply, or a payload to refuse
      if (!readAhead()) return false;
    }
    if (r.end > r.begin && redisReaderFeed(context->reader, r.ahead.data() + r.begin, r.end - r.begin) != REDIS_OK) {
      setIoError(context, ENOMEM);
      return false;
    }
    r.begin = r.end = 0;
  }
  void* raw = nullptr;
  return redisGetReply(context, &raw) == REDIS_OK;
}

Result<RedisMessage> RedisSubscription::receive() {
  if (closed_) return Error("redis: subscription closed");
  if (channels_.empty()) return Error("redis: subscription without channels");
  if (ownContext() == nullptr) {
    if (auto subscribed = connectAndSubscribe(); !subscribed) return std::move(subscribed).error();
  }
  for (;;) {
    if (!readReply()) {
      Error error = closed_ ? Error("redis: subscription closed") : lostError("subscription");
      dropConnection();
      return error;
    }
    if (reader_->top == PushReader::Top::Error) {
      Error error(fmt::format("redis: subscription on {}: {}", endpoint(options_), reader_->text));
      dropConnection(); // subscribe again from a clean state
      return error;
    }
    if (reader_->top == PushReader::Top::Array && reader_->kind == PushReader::Kind::Message) {
      if (reader_->refusedBytes > 0) {
        if (limit_.refused) limit_.refused(reader_->channel, reader_->refusedBytes);
        continue;
      }
      return RedisMessage{std::move(reader_->channel), std::move(reader_->payload)};
    }
    // Subscription confirmations and anything else that is not a message are skipped.
  }
}

} // namespace vantrel::platform
