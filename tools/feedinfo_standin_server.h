#pragma once
// A stand-in for the cloud feed-info API: answers
//   GET /api/v1/apm/feed/<environment>/<service name>/<profile key>
// with {"result":{"deviceId","profileKey","monitoringChannelDefId","channelDefId"}} when the
// "Client-Id" and "Client-Secret" headers match, 401 when they do not, and 404 for any other path.
// Tests can replace the answer, hold answers back (deadline tests) and read the requests seen.
//
// Threads: the server answers on its own threads (one per connection); every method may be
// called from any thread. Held answers wait until releaseAnswers() or stop().

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/mutex.h"

namespace httplib {
class Server;
}

namespace vantrel::tools {

struct FeedInfoIds {
  std::string deviceId = "device-0001";
  std::string profileKey = "profile-0001";
  std::string monitoringChannelDefId = "monitor-channel-0001";
  std::string channelDefId = "metrics-channel-0001";
};

struct FeedInfoStandinOptions {
  std::string host = "127.0.0.1";
  int port = 0; // 0: any free port
  FeedInfoIds ids;
  std::string clientId;     // expected "Client-Id"
  std::string clientSecret; // expected "Client-Secret"
};

// One request as the stand-in saw it; the path segments are percent-decoded.
struct FeedInfoRequest {
  std::string target; // as sent, still encoded
  std::vector<std::string> segments;
  std::string clientId;
  bool secretMatched = false;
};

class FeedInfoStandin {
 public:
  explicit FeedInfoStandin(FeedInfoStandinOptions options);
  ~FeedInfoStandin();
  FeedInfoStandin(const FeedInfoStandin&) = delete;
  FeedInfoStandin& operator=(const FeedInfoStandin&) = delete;

  // Binds and starts answering; returns once the server accepts connections.
  Result<void> start();
  void stop();
  int port() const { return port_; }
  // "http://<host>:<port>", the value for VANTREL_AM_FEED_INFO_BASE_URL.
  std::string baseUrl() const;

  // Every following request of the feed path gets this status and body instead of the ids
  // (credentials are still checked first).
  void answerWith(int status, std::string body);
  // Back to answering with the ids.
  void answerWithIds();
  // Following answers wait until releaseAnswers() (or stop()).
  void holdAnswers();
  void releaseAnswers();

  std::size_t requestCount() const;
  std::vector<FeedInfoRequest> requests() const;

 private:
  struct Answer {
    int status;
    std::string body;
  };
  Answer answerFor(const FeedInfoRequest& request) EXCLUDES(mutex_);

  FeedInfoStandinOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable Mutex mutex_;
  std::condition_variable released_;
  bool holding_ GUARDED_BY(mutex_) = false;
  std::optional<Answer> override_ GUARDED_BY(mutex_);
  std::vector<FeedInfoRequest> seen_ GUARDED_BY(mutex_);
};

} // namespace vantrel::tools
