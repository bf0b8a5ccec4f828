#include "redis_buffer.h"

#include <fmt/format.h>

#include <limits>

#include "constants.h"
#include "json/any.h"
#include "json/decode.h"
#include "util/time_text.h"

namespace vantrel::apmfeed {
namespace {

using platform::RedisReply;

// Appends ARGV[4..] to the minute's lists: list 1 up to the chunk limit, then list 2 and on, each
// up to the limit (LLEN is constant-time, so looking at the full lists first costs little).
// Records are pushed in slices because the script's stack takes only a few thousand values.
// KEYS: minute key, index key. ARGV: chunk limit, expiry seconds, minute, records...
constexpr std::string_view kAddScript = R"lua(
local limit = tonumber(ARGV[1])
local ttl = ARGV[2]
local nextArg = 4
local list = 1
while nextArg <= #ARGV do
  local key = KEYS[1] .. ':' .. list
  local room = limit - redis.call('LLEN', key)
  if room > 0 then
    local last = math.min(#ARGV, nextArg + room - 1)
    while nextArg <= last do
      local sliceEnd = math.min(last, nextArg + 999)
      redis.call('RPUSH', key, unpack(ARGV, nextArg, sliceEnd))
      nextArg = sliceEnd + 1
    end
    redis.call('EXPIRE', key, ttl)
  end
  list = list + 1
end
redis.call('ZADD', KEYS[2], ARGV[3], KEYS[1])
redis.call('EXPIRE', KEYS[2], ttl)
return list - 1
)lua";

// Takes every list of one minute (lists 1, 2, ... until one is missing) and removes the minute
// from the index. A list that cannot be read stays, and so does the minute in the index, for the
// next release or its expiry. KEYS: minute key, index key. Answers {records, unread list keys}.
constexpr std::string_view kTakeMinuteScript = R"lua(
local records = {}
local unread = {}
local list = 1
while true do
  local key = KEYS[1] .. ':' .. list
  if redis.call('EXISTS', key) == 0 then break end
  local items = redis.pcall('LRANGE', key, 0, -1)
  if type(items) == 'table' and items.err then
    table.insert(unread, key)
  else
    for i = 1, #items do table.insert(records, items[i]) end
    redis.call('DEL', key)
  end
  list = list + 1
end
if #unread == 0 then redis.call('ZREM', KEYS[2], KEYS[1]) end
return {records, unread}
)lua";

// Marks KEYS[1] field ARGV[1] with null (expiry ARGV[2] seconds when positive) and takes every
// value of hash KEYS[2]. KEYS: mark hash, taken hash.
constexpr std::string_view kMarkAndTakeScript = R"lua(
redis.call('HSET', KEYS[1], ARGV[1], 'null')
if tonumber(ARGV[2]) > 0 then redis.call('EXPIRE', KEYS[1], ARGV[2]) end
local values = redis.call('HVALS', KEYS[2])
redis.call('DEL', KEYS[2])
return values
)lua";

Error unexpectedReply(std::string_view command) {
  return Error(fmt::format("redis: unexpected reply to {}", command));
}

// The texts of an array reply that are JSON objects; null reads as an object without members.
Result<std::vector<std::string>> objectTexts(RedisReply& reply, std::string_view command,
                                             json::JsonParser& parser) {
  if (reply.type != RedisReply::Type::Array) return unexpectedReply(command);
  std::vector<std::string> texts;
  texts.reserve(reply.elements.size());
  for (RedisReply& element : reply.elements) {
    auto parsed = parser.parse(element.str);
    if (!parsed) continue;
    if (parsed->type() == simdjson::dom::element_type::NULL_VALUE) {
      texts.emplace_back("{}");
    } else if (parsed->type() == simdjson::dom::element_type::OBJECT) {
      texts.push_back(std::move(element.str));
    }
  }
  return texts;
}

} // namespace

std::vector<std::string> marshalBatch(std::span<const simdjson::dom::element> records) {
  std::vector<std::string> texts;
  texts.reserve(records.size());
  for (const simdjson::dom::element record : records) json::appendElement(texts.emplace_back(), record);
  return texts;
}

DataBuffer::Options DataBuffer::defaultOptions() {
  return Options{kBufferChunkLimit, std::string(kBufferPrefix), text::unixSecondsNow};
}

DataBuffer::DataBuffer(platform::RedisClient& rdb, std::chrono::nanoseconds windowSize, Options options)
    : rdb_(rdb),
      windowSize_(windowSize),
      windowSeconds_(std::chrono::duration_cast<std::chrono::seconds>(windowSize).count()),
      options_(std::move(options)) {}

std::string DataBuffer::expirySeconds() const {
  return std::to_string(windowSeconds_ + kBufferExpiryMargin.count());
}

bool DataBuffer::inCooldown(std::string_view category, std::int64_t now) const {
  MutexLock lock(mutex_);
  const auto it = cooldowns_.find(std::string(category));
  return it != cooldowns_.end() && now < it->second;
}

void DataBuffer::startCooldown(std::string_view category, std::int64_t now) {
  const std::int64_t until = windowSeconds_ > std::numeric_limits<std::int64_t>::max() - now
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : now + windowSeconds_;
  MutexLock lock(mutex_);
  if (cooldowns_.size() >= kCooldownPruneThreshold) {
    std::erase_if(cooldowns_, [now](const auto& entry) { return entry.second <= now; });
  }
  cooldowns_[std::string(category)] = until;
}

std::size_t DataBuffer::cooldownCount() const {
  MutexLock lock(mutex_);
  return cooldowns_.size();
}

Result<bool> DataBuffer::Add(std::string_view category, std::span<const std::string> records) {
  const CategoryRecords group{std::string(category), {records.begin(), records.end()}};
  return std::move(AddGroups(std::span(&group, 1)).front());
}

Result<bool> DataBuffer::AddOne(std::string_view category, const std::string& record) {
  return Add(category, std::span(&record, 1));
}

std::vector<Result<bool>> DataBuffer::AddGroups(std::span<const CategoryRecords> groups) {
  const std::int64_t now = options_.now();
  const std::string minute = std::to_string(now - now % 60);
  const std::string limit = std::to_string(options_.chunkLimit);
  const std::string expiry = expirySeconds();

  std::vector<Result<bool>> answers(groups.size(), Result<bool>(false));
  std::vector<std::string> keys; // minute and index key per stored group
  std::vector<std::size_t> stored;
  keys.reserve(groups.size() * 2);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (inCooldown(groups[i].category, now)) {
      answers[i] = true;
    } else if (!groups[i].records.empty()) {
      keys.push_back(fmt::format("{}:{}:{}", options_.prefix, groups[i].category, minute));
      keys.push_back(fmt::format("index:{}", groups[i].category));
      stored.push_back(i);
    }
  }
  if (stored.empty()) return answers;

  std::vector<std::vector<std::string_view>> commands;
  commands.reserve(stored.size());
  for (std::size_t n = 0; n < stored.size(); ++n) {
    const CategoryRecords& group = groups[stored[n]];
    std::vector<std::string_view>& command = commands.emplace_back();
    command.reserve(group.records.size() + 7);
    command.insert(command.end(),
                   {"EVAL", kAddScript, "2", keys[2 * n], keys[2 * n + 1], limit, expiry, minute});
    command.insert(command.end(), group.records.begin(), group.records.end());
  }
  auto replies = rdb_.pipelineEach(commands);
  for (std::size_t n = 0; n < stored.size(); ++n) {
    if (!replies) {
      answers[stored[n]] = replies.error();
    } else if (!(*replies)[n]) {
      answers[stored[n]] = (*replies)[n].error();
    }
  }
  return answers;
}

Result<ReleasedRecords> DataBuffer::Release(std::string_view category) {
  const std::int64_t now = options_.now();
  const std::string indexKey = fmt::format("index:{}", category);
  const std::int64_t from =
      windowSeconds_ > now ? std::numeric_limits<std::int64_t>::min() : now - windowSeconds_;
  auto minutes = rdb_.command({"ZRANGEBYSCORE", indexKey, std::to_string(from), std::to_string(now)});
  if (!minutes) return std::move(minutes).error();
  if (minutes->type != RedisReply::Type::Array) return unexpectedReply("ZRANGEBYSCORE");

  ReleasedRecords released;
  if (!minutes->elements.empty()) {
    std::vector<std::vector<std::string_view>> commands;
    commands.reserve(minutes->elements.size());
    for (const RedisReply& minuteKey : minutes->elements) {
      commands.push_back({"EVAL", kTakeMinuteScript, "2", minuteKey.str, indexKey});
    }
    auto replies = rdb_.pipelineEach(commands);
    if (!replies) {
      released.failures.push_back(replies.error().message());
    } else {
      json::JsonParser parser;
      for (std::size_t i = 0; i < replies->size(); ++i) {
        Result<RedisReply>& reply = (*replies)[i];
        if (!reply || reply->type != RedisReply::Type::Array || reply->elements.size() != 2) {
          released.failures.push_back(
              fmt::format("{}: {}", minutes->elements[i].str,
                          reply ? unexpectedReply("EVAL").message() : reply.error().message()));
          continue;
        }
        auto records = objectTexts(reply->elements[0], "EVAL", parser);
        if (records) {
          released.records.insert(released.records.end(), std::make_move_iterator(records->begin()),
                                  std::make_move_iterator(records->end()));
        }
        for (RedisReply& unread : reply->elements[1].elements)
          released.unreadLists.push_back(std::move(unread.str));
      }
    }
  }
  startCooldown(category, now);
  return released;
}

Result<void> DataBuffer::AppendHash(std::string_view key, std::string_view field,
                                    std::optional<std::string_view> valueJson) {
  const std::string expiry = expirySeconds();
  std::vector<std::vector<std::string_view>> commands{{"HSET", key, field, valueJson.value_or("null")}};
  if (windowSeconds_ + kBufferExpiryMargin.count() > 0) commands.push_back({"EXPIRE", key, expiry});
  auto replies = rdb_.pipelineEach(commands);
  if (!replies) return std::move(replies).error();
  for (Result<RedisReply>& reply : *replies) {
    if (!reply) return std::move(reply).error();
  }
  return success();
}

Result<std::vector<std::string>> DataBuffer::GetAllHash(std::string_view key, bool deleteAfterPull) {
  std::vector<std::vector<std::string_view>> commands{{"HVALS", key}};
  if (deleteAfterPull) commands.push_back({"DEL", key});
  auto replies = rdb_.pipelineEach(commands);
  if (!replies) return std::move(replies).error();
  if (!replies->front()) return std::move(replies->front()).error();
  json::JsonParser parser;
  auto values = objectTexts(*replies->front(), "HVALS", parser);
  if (values && deleteAfterPull && !replies->back()) return std::move(replies->back()).error();
  return values;
}

Result<std::vector<Result<std::vector<std::string>>>> DataBuffer::appendAndRead(
    std::span<const HashEntry> writes, std::span<const std::string> readKeys) {
  const std::string expiry = expirySeconds();
  const bool expire = windowSeconds_ + kBufferExpiryMargin.count() > 0;
  std::vector<std::vector<std::string_view>> commands;
  commands.reserve(writes.size() * 2 + readKeys.size());
  for (const HashEntry& entry : writes) {
    commands.push_back({"HSET", entry.key, entry.field, entry.valueJson});
    if (expire) commands.push_back({"EXPIRE", entry.key, expiry});
  }
  for (const std::string& key : readKeys) commands.push_back({"HVALS", key});
  auto replies = rdb_.pipelineEach(commands);
  if (!replies) return std::move(replies).error();

  std::vector<Result<std::vector<std::string>>> reads;
  reads.reserve(readKeys.size());
  json::JsonParser parser;
  for (std::size_t i = commands.size() - readKeys.size(); i < commands.size(); ++i) {
    Result<RedisReply>& reply = (*replies)[i];
    if (!reply) {
      reads.emplace_back(std::move(reply).error());
    } else {
      reads.push_back(objectTexts(*reply, "HVALS", parser));
    }
  }
  return reads;
}

Result<std::vector<Result<std::vector<std::string>>>> DataBuffer::markAndTake(
    std::span<const MarkAndTake> items) {
  const std::string expiry = expirySeconds();
  std::vector<std::vector<std::string_view>> commands;
  commands.reserve(items.size());
  for (const MarkAndTake& item : items) {
    commands.push_back({"EVAL", kMarkAndTakeScript, "2", item.markKey, item.takeKey, item.field, expiry});
  }
  auto replies = rdb_.pipelineEach(commands);
  if (!replies) return std::move(replies).error();
  std::vector<Result<std::vector<std::string>>> taken;
  taken.reserve(items.size());
  json::JsonParser parser;
  for (Result<RedisReply>& reply : *replies) {
    if (!reply) {
      taken.emplace_back(std::move(reply).error());
    } else {
      taken.push_back(objectTexts(*reply, "EVAL", parser));
    }
  }
  return taken;
}

} // namespace vantrel::apmfeed
