#pragma once
// The feed-info client: learns the monitored device id and the cloud platform's channel
// definition ids from the cloud feed-info API (one HTTPS GET per monitored service, authenticated
// by a client id and secret in request headers) and keeps them in the cells of feed_info_cells.h.
//
// Two variants share everything but the bookkeeping:
//   - the data module asks at most once in the life of the process, whatever the outcome;
//   - the alert module asks on every call until one answer is complete, then keeps the ids and
//     stores the device id in the secure-bus key "device_id".
// Every failure ends in a log line and an empty device id; nothing throws out of this client.
//
// Threads: all functions may be called from any task at the same time. The data module's first
// call claims the one exchange under a lock, so concurrent feeds never ask twice; calls that come
// while it runs get the cell's value (still empty). Two alert-module calls that start before
// either has finished may both ask the endpoint; the later answer's ids remain.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"
#include "util/error.h"

namespace vantrel::platform {
class RedisClient;
}

namespace vantrel::feedinfo {

struct ClientCredentials {
  std::string clientId;
  std::string clientSecret; // never logged
};

struct InfoApiResult {
  json::AnyMap answer;        // the decoded JSON object of a 2xx answer
  long statusCode = 0;        // 0 when no answer arrived
  std::optional<Error> error; // why there is no usable answer
};

// The ids that one complete answer gives.
struct FeedIds {
  std::string deviceId;
  std::string profileKey;
  std::string monitoringChannelDefId;
  std::string channelDefId;
};

// The ids of a decoded answer ("result" with the text members "deviceId", "profileKey",
// "monitoringChannelDefId", "channelDefId"); nothing, after a warning that names the first
// problem, when one is missing or of the wrong type.
std::optional<FeedIds> idsFromAnswer(const json::AnyMap& answer);
// The same for an answer's body: nothing when it is not a JSON object.
std::optional<FeedIds> decodeFeedInfoAnswer(std::string_view body);

// The cloud API base URL: "VANTREL_AM_FEED_INFO_BASE_URL" when set and not empty, else the
// built-in default (with a warning that says so, without the URL).
std::string getApiBaseUrl();

// Client id and secret from "VANTREL_AM_SKELD_CLIENT_ID" and "VANTREL_AM_SKELD_CLIENT_SECRET",
// each falling back to its built-in default with an error line that names the variable.
ClientCredentials getClientIdAndSecret();

// GETs `url` with the credentials in the headers "Client-Id" and "Client-Secret"; `timeLimit`
// bounds the whole exchange. A 2xx answer whose body is a JSON object gives that object and the
// status; anything else gives an error (and the status when one arrived).
InfoApiResult getInfoApi(std::string_view url, std::chrono::milliseconds timeLimit);

// The value of the environment variable `name`, even when empty; the error
// "environment variable not found: <name>" when it is not set.
Result<std::string> GetEnvAsString(std::string_view name);

// base + "/api/v1/apm/feed/" + environment + "/" + service name + "/" + profile key, each of
// the three percent-encoded as one path segment so that no value can change the request path.
std::string feedInfoUrl(std::string_view baseUrl, std::string_view environment, std::string_view serviceName,
                        std::string_view profileKey);

// Data module variant: the device id of the service, asking the endpoint only on the first call
// of the process. Empty when none was obtained.
std::string getDeviceId(std::string_view environment, std::string_view serviceName,
                        std::string_view profileKey);

namespace alert {

// Alert module variant: asks until one answer is complete; then logs the ids, fills the cells,
// sets API_CALLED and stores the device id in the secure-bus key "device_id" (enciphered by the
// bus, no expiry) over `client`. Empty when none was obtained.
std::string getDeviceId(std::string_view environment, std::string_view serviceName,
                        std::string_view profileKey, platform::RedisClient& client);

} // namespace alert

} // namespace vantrel::feedinfo
