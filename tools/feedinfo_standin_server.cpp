/*
 * Runs an HTTP server on a background thread and answers feed requests with fixed ids or a
 * replacement answer. start() installs one handler that turns each request into a record and
 * passes it to answerFor(), which logs it, waits while answers are held, then picks status and
 * body. Server threads and the controlling methods share the hold flag, the replacement and the
 * log under mutex_. stop() has to release held requests before joining, or the join would wait on
 * them.
 */
#include "feedinfo_standin_server.h"

#include <httplib.h>

#include <string_view>

#include "json/writer.h"
#include "shared_constants.h"

namespace vantrel::tools {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed or cut-off escapes stay as they are: "%2F" becomes "/", while "%2" and "%zz" pass
// through unchanged.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits before decoding, so an encoded slash stays inside its segment: "a/b%2Fc/d" gives "a",
// "b/c" and "d". Empty pieces count, so a trailing slash adds a segment.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    segments.push_back(percentDecoded(piece));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

std::string idsBody(const FeedInfoIds& ids) {
  std::string body;
  json::JsonWriter writer(body);
  writer.beginObject();
  writer.key("result");
  writer.beginObject();
  writer.key("deviceId");
  writer.string(ids.deviceId);
  writer.key("profileKey");
  writer.string(ids.profileKey);
  writer.key("monitoringChannelDefId");
  writer.string(ids.monitoringChannelDefId);
  writer.key("channelDefId");
  writer.string(ids.channelDefId);
  writer.endObject();
  writer.endObject();
  return body;
}

} // namespace

FeedInfoStandin::FeedInfoStandin(FeedInfoStandinOptions options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {}

FeedInfoStandin::~FeedInfoStandin() {
  stop();
}

Result<void> FeedInfoStandin::start() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    FeedInfoRequest request;
    request.target = req.target;
    const std::string_view path = std::string_view(req.target).substr(0, req.target.find('?'));
    // Other methods and paths leave the segments empty, which answerFor() turns into a 404.
    if (req.method == "GET" && path.substr(0, feedinfo::kFeedPath.size()) == feedinfo::kFeedPath) {
      request.segments = splitPath(path.substr(feedinfo::kFeedPath.size()));
    }
    request.clientId = req.get_header_value("Client-Id");
    // Only the result of the comparison is recorded, which keeps the received secret out of the
    // request log.
    request.secretMatched =
        req.has_header("Client-Secret") && req.get_header_value("Client-Secret") == options_.clientSecret;
    const Answer answer = answerFor(request);
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });
  // A failed bind returns before the thread exists, so a later stop() has nothing to join.
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
    if (port_ <= 0) return Error("feed-info stand-in: cannot bind to " + options_.host);
  } else {
    if (!server_->bind_to_port(options_.host, options_.port)) {
      return Error("feed-info stand-in: cannot bind to " + options_.host + ":" +
                   std::to_string(options_.port));
    }
    port_ = options_.port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket is listening already (connections queue up); wait until the accept loop runs so
  // that stop() right after start() is safe.
  while (!server_->is_running()) std::this_thread::yield();
  return success();
}

void FeedInfoStandin::stop() {
  releaseAnswers();
  // Not joinable before start() or after an earlier stop(), so the destructor can call this again.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FeedInfoStandin::baseUrl() const {
  return "http://" + options_.host + ":" + std::to_string(port_);
}

void FeedInfoStandin::answerWith(int status, std::string body) {
  MutexLock lock(mutex_);
  override_ = Answer{status, std::move(body)};
}

void FeedInfoStandin::answerWithIds() {
  MutexLock lock(mutex_);
  override_.reset();
}

void FeedInfoStandin::holdAnswers() {
  MutexLock lock(mutex_);
  holding_ = true;
}

void FeedInfoStandin::releaseAnswers() {
  {
    MutexLock lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

std::size_t FeedInfoStandin::requestCount() const {
  MutexLock lock(mutex_);
  return seen_.size();
}

std::vector<FeedInfoRequest> FeedInfoStandin::requests() const {
  MutexLock lock(mutex_);
  return seen_;
}

FeedInfoStandin::Answer FeedInfoStandin::answerFor(const FeedInfoRequest& request) {
  MutexLock lock(mutex_);
  // Recorded before the wait, so a test can see through requestCount() that a request arrived
  // while its answer is held.
  seen_.push_back(request);
  // Waiting gives up the mutex, so other requests can be recorded and the answer replaced
  // meanwhile; a held request gets whatever is set once it resumes.
  released_.wait(lock.native(), [this]() REQUIRES(mutex_) { return !holding_; });
  if (request.segments.size() != 3) return {404, R"({"error":"no such feed"})"};
  if (request.clientId != options_.clientId || !request.secretMatched) {
    return {401, R"({"error":"invalid client credentials"})"};
  }
  if (override_) return *override_;
  return {200, idsBody(options_.ids)};
}

} // namespace vantrel::tools
