#include "feedinfo/feed_info_client.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "Logging_Core/logger.h"
#include "SafeRedis_Core/bus_operations.h"
#include "feedinfo/feed_info_cells.h"
#include "feedinfo/feed_info_defaults.h"
#include "json/decode.h"
#include "platform/http_client.h"
#include "shared_constants.h"

namespace vantrel::feedinfo {
namespace {

using logging::ErrorLogger;
using logging::InfoLogger;
using logging::WarningLogger;

// A variable that is set and not empty.
std::optional<std::string> nonEmptyEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Escapes each byte outside the unreserved set as % and two hex digits, so a segment cannot add a
// slash or a query to the URL: "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E". A "%" is escaped
// as well, so the text must not be escaped beforehand.
void appendPathSegment(std::string& out, std::string_view segment) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // "." and ".." would be read as "this" and "parent" directory, so they are escaped whole.
  const bool dotSegment = segment == "." || segment == "..";
  for (const char c : segment) {
    if (isUnreserved(c) && !dotSegment) {
      out += c;
    } else {
      // Plain char may be signed; 0xC3 would then be negative and index before kHex. As unsigned
      // it splits into 0xC and 0x3, giving "%C3".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

// The variants differ only in the error log of askFeedInfo: the alert module adds the URL.
enum class Variant { kDataModule, kAlertModule };

// Reads one text member of "result"; warns and gives nothing when it is missing or not text.
std::optional<std::string> textMember(const nlohmann::json& result, const char* name,
                                      std::string_view missing, std::string_view wrongType) {
  const auto it = result.find(name);
  if (it == result.end()) {
    WarningLogger.println(missing);
    return std::nullopt;
  }
  if (!it->is_string()) {
    WarningLogger.println(wrongType);
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Asks the endpoint for one service and checks the answer (both variants).
std::optional<FeedIds> askFeedInfo(std::string_view environment, std::string_view serviceName,
                                   std::string_view profileKey, Variant variant) {
  std::string baseUrl = API_BASE_URL.loadOr();
  // A non-empty base URL is kept and reused, so a later change of the variable has no effect and
  // the default-endpoint warning is not repeated for each request.
  if (baseUrl.empty()) {
    baseUrl = getApiBaseUrl();
    API_BASE_URL.store(baseUrl);
  }
  const std::string url = feedInfoUrl(baseUrl, environment, serviceName, profileKey);
  const std::chrono::seconds timeLimit(API_TIMEOUT.loadOr(0));
  InfoApiResult info = getInfoApi(url, timeLimit);
  if (info.error) {
    if (variant == Variant::kAlertModule) {
      ErrorLogger.println(kUnableToGetFeedInfo, *info.error, kApiStatusCode, info.statusCode, kUrlPart, url);
    } else {
      ErrorLogger.println(kUnableToGetFeedInfo, *info.error, kApiStatusCode, info.statusCode);
    }
    return std::nullopt;
  }
  return idsFromAnswer(info.answer);
}

void storeIds(const FeedIds& ids) {
  METRICS_CHANNEL_DEFINITION_ID.store(ids.channelDefId);
  MONITOR_CHANNEL_DEFINITION_ID.store(ids.monitoringChannelDefId);
  PROFILE_KEY.store(ids.profileKey);
  DEVICE_ID.store(ids.deviceId);
}

} // namespace

// Checks the answer in the order operators know from the warnings; the first problem ends it.
std::optional<FeedIds> idsFromAnswer(const json::AnyMap& answer) {
  const auto result = answer.find("result");
  if (result == answer.end()) {
    WarningLogger.println(kNoResults);
    return std::nullopt;
  }
  if (!result->second.is_object()) {
    WarningLogger.println(kBadResults);
    return std::nullopt;
  }
  const nlohmann::json& members = result->second;
  FeedIds ids;
  auto deviceId = textMember(members, "deviceId", kMissingDeviceId, kBadDeviceId);
  if (!deviceId) return std::nullopt;
  // The three remaining members share one pair of warnings, so the log does not tell which of them
  // was at fault. A JSON null is present but not text and gets the wrong-type warning.
  auto profileKey = textMember(members, "profileKey", kMissingProfileInfo, kBadProfileInfo);
  if (!profileKey) return std::nullopt;
  auto monitoring = textMember(members, "monitoringChannelDefId", kMissingProfileInfo, kBadProfileInfo);
  if (!monitoring) return std::nullopt;
  auto metrics = textMember(members, "channelDefId", kMissingProfileInfo, kBadProfileInfo);
  if (!metrics) return std::nullopt;
  // All four ids or nothing: a partial answer never reaches the cells. The initialisers follow the
  // field order of FeedIds, and as all are strings a swapped pair would still compile.
  return FeedIds{std::move(*deviceId), std::move(*profileKey), std::move(*monitoring), std::move(*metrics)};
}

std::string getApiBaseUrl() {
  if (auto url = nonEmptyEnv(kBaseUrlVariable)) return *url;
  WarningLogger.println(kUsingDefaultFeedEndpoint);
  return std::string(kDefaultBaseUrl);
}

ClientCredentials getClientIdAndSecret() {
  // The access-token URL is only checked for presence.
  if (!nonEmptyEnv(kAccessTokenUrlVariable)) ErrorLogger.println(kUsingDefaultAccessTokenEndpoint);
  ClientCredentials credentials;
  if (auto id = nonEmptyEnv(kClientIdVariable)) {
    credentials.clientId = std::move(*id);
  } else {
    ErrorLogger.println(kMissingClientId);
    credentials.clientId = kDefaultClientId;
  }
  if (auto secret = nonEmptyEnv(kClientSecretVariable)) {
    credentials.clientSecret = std::move(*secret);
  } else {
    ErrorLogger.println(kMissingClientSecret);
    credentials.clientSecret = kDefaultClientSecret;
  }
  return credentials;
}

InfoApiResult getInfoApi(std::string_view url, std::chrono::milliseconds timeLimit) {
  // The deadline covers the whole exchange, from here on.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  InfoApiResult result;
  ClientCredentials credentials = getClientIdAndSecret();
  // nonEmptyEnv never yields an empty text, so this stops the call only when a default was used
  // and is empty.
  if (credentials.clientId.empty() || credentials.clientSecret.empty()) {
    ErrorLogger.println(kNoClientIdAndSecret);
    result.error = Error(std::string(kNoClientIdAndSecret));
    return result;
  }
  const std::vector<platform::HttpHeader> headers = {
      {std::string(kClientIdHeader), std::move(credentials.clientId)},
      {std::string(kClientSecretHeader), std::move(credentials.clientSecret)},
  };
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  platform::HttpResponse response = platform::httpGet(url, headers, remaining);
  result.statusCode = response.status;
  // Each failure kind other than kNone must come with response.error set, as it is dereferenced
  // here.
  switch (response.failure) {
    case platform::HttpFailure::kRequest:
      result.error = Error::wrap("failed to create request: ", std::move(*response.error));
      return result;
    case platform::HttpFailure::kTransport:
      result.error = Error::wrap("request failed: ", std::move(*response.error));
      return result;
    case platform::HttpFailure::kBody:
      result.error = Error::wrap("failed to read response body: ", std::move(*response.error));
      return result;
    case platform::HttpFailure::kNone:
      break;
  }
  if (response.status < 200 || response.status > 299) {
    result.error = Error(fmt::format("API responded with status {}: {}", response.status, response.body));
    return result;
  }
  if (auto decoded = json::decodeJson(result.answer, response.body); !decoded) {
    // Decoding may have filled part of the map before it failed; clearing keeps an error from
    // travelling with half an answer.
    result.answer.clear();
    result.error = Error::wrap("failed to parse JSON response: ", std::move(decoded).error());
  }
  return result;
}

std::optional<FeedIds> decodeFeedInfoAnswer(std::string_view body) {
  json::AnyMap answer;
  if (!json::decodeJson(answer, body)) return std::nullopt;
  return idsFromAnswer(answer);
}

// Unlike nonEmptyEnv, a variable that is set but empty is a success with an empty string; only an
// unset one is an error.
Result<std::string> GetEnvAsString(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return Error(std::string(kEnvNotFound) + std::string(name));
  return std::string(value);
}

std::string feedInfoUrl(std::string_view baseUrl, std::string_view environment, std::string_view serviceName,
                        std::string_view profileKey) {
  // The base URL and kFeedPath go in as they are; just the three segments are escaped: "dev",
  // "apm" and "k/1" end the URL with "dev/apm/k%2F1".
  std::string url(baseUrl);
  url += kFeedPath;
  appendPathSegment(url, environment);
  url += '/';
  appendPathSegment(url, serviceName);
  url += '/';
  appendPathSegment(url, profileKey);
  return url;
}

std::string getDeviceId(std::string_view environment, std::string_view serviceName,
                        std::string_view profileKey) {
  {
    // Checking and setting under one lock makes "at most once per process" hold even when the
    // feed tasks ask at the same moment.
    static std::mutex firstCall;
    std::lock_guard lock(firstCall);
    // The lock covers the flag and not the request, so other tasks do not wait for the network.
    // They get DEVICE_ID as it is at that moment, which may be before storeIds has run. A failed
    // request leaves the flag set and is not repeated.
    if (API_CALLED.loadOr(false)) return DEVICE_ID.loadOr();
    API_CALLED.store(true);
  }
  auto ids = askFeedInfo(environment, serviceName, profileKey, Variant::kDataModule);
  if (!ids) return {};
  storeIds(*ids);
  return ids->deviceId;
}

namespace alert {

std::string getDeviceId(std::string_view environment, std::string_view serviceName,
                        std::string_view profileKey, platform::RedisClient& client) {
  if (API_CALLED.loadOr(false)) return DEVICE_ID.loadOr();
  if (API_TIMEOUT.loadOr(0) == 0) API_TIMEOUT.store(kAlertDefaultTimeoutSeconds);
  auto ids = askFeedInfo(environment, serviceName, profileKey, Variant::kAlertModule);
  if (!ids) return {};
  InfoLogger.println(kSettingMetadata, ids->channelDefId, ids->monitoringChannelDefId, ids->profileKey,
                     ids->deviceId);
  storeIds(*ids);
  // Set only after the cells are filled, so whoever reads true finds DEVICE_ID stored. After a
  // failed request the flag stays false and the next call asks again.
  API_CALLED.store(true);
  // A failed Set is only logged: the cells already hold the id, and the caller still gets it.
  if (auto stored = safe_redis::Set(kDeviceIdKey, ids->deviceId, std::chrono::milliseconds(0),
                                    safe_redis::Custom_encrypt, client);
      !stored) {
    ErrorLogger.println(kUnableToStoreDeviceId, stored.error());
  }
  return ids->deviceId;
}

} // namespace alert

} // namespace vantrel::feedinfo
