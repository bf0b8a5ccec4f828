#pragma once
// A server-side script that runs as one atomic step in Redis, sent by its digest once the server
// knows it, so that a hot path does not send the script's text with every call.
//
// Threads: any thread; the digest is learnt once (SCRIPT LOAD) and kept under a lock. After a
// server restart the digest is unknown there: that call sends the text (EVAL), which loads it
// again.

#include <string>
#include <string_view>
#include <vector>

#include "platform/redis_client.h"
#include "util/error.h"
#include "util/mutex.h"

namespace vantrel::platform {

class RedisScript {
 public:
  explicit RedisScript(std::string_view body) : body_(body) {}

  // Runs the script with `keys` and `args`; a script error comes back as the Error.
  Result<RedisReply> run(RedisClient& client, const std::vector<std::string_view>& keys,
                         const std::vector<std::string_view>& args) EXCLUDES(mutex_);

 private:
  const std::string body_;
  Mutex mutex_;
  std::string sha_ GUARDED_BY(mutex_);
};

} // namespace vantrel::platform
