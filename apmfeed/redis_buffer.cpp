#include "redis_buffer.h"

#include <fmt/format.h>

#include <unistd.h>

#include <atomic>
#include <limits>

#include "constants.h"
#include "json/any.h"
#include "json/decode.h"
#include "platform/redis_script.h"
#include "util/time_text.h"

namespace vantrel::apmfeed {
namespace {

using platform::RedisReply;

// Appends a message's records to their minutes' lists, per group (category): list 1 up to the
// chunk limit, then list 2 and on, each up to the limit (LLEN is constant-time, so looking at the
// full lists first costs little). Records are pushed in slices because the script's stack takes
// only a few thousand values. A group that fails stops there; the others go on.
// KEYS: minute key and index key per group. ARGV: chunk limit, expiry seconds, minute, the
// record count of each group, then the records of every group in order.
// Answers per group 0, or the error text.
constexpr std::string_view kAddScript = R"lua(
local limit = tonumber(ARGV[1])
local ttl = ARGV[2]
local groups = #KEYS / 2
local nextArg = 4 + groups
local answers = {}
for g = 1, groups do
  local last = nextArg + tonumber(ARGV[3 + g]) - 1
  local base = KEYS[2 * g - 1]
  local list = 1
  local failure = nil
  while nextArg <= last and not failure do
    local key = base .. ':' .. list
    local length = redis.pcall('LLEN', key)
    if type(length) == 'table' then
      failure = length.err
    elseif length < limit then
      local fill = math.min(last, nextArg + limit - length - 1)
      while nextArg <= fill and not failure do
        local sliceEnd = math.min(fill, nextArg + 999)
        local pushed = redis.pcall('RPUSH', key, unpack(ARGV, nextArg, sliceEnd))
        if type(pushed) == 'table' then failure = pushed.err end
        nextArg = sliceEnd + 1
      end
      redis.call('EXPIRE', key, ttl)
    end
    list = list + 1
  end
  if not failure then
    local indexed = redis.pcall('ZADD', KEYS[2 * g], ARGV[3], base)
    if type(indexed) == 'table' then failure = indexed.err else redis.call('EXPIRE', KEYS[2 * g], ttl) end
  end
  answers[g] = failure or 0
  nextArg = last + 1
end
return answers
)lua";

// Takes the category's minutes of the window out of the buffer in one step: each list is renamed
// to a key of this release (ARGV[3] ":" n), which is then read and deleted at leisure, and the
// minute leaves the index. A key that is not a list stays, and so does its minute in the index,
// for the next release or its expiry. Renaming keeps the expiry, so a taken list that is never
// read still goes away. KEYS: index key. ARGV: from, to, prefix of the taken keys.
// Answers {taken keys in order, keys left}.
constexpr std::string_view kTakeWindowScript = R"lua(
local minutes = redis.call('ZRANGEBYSCORE', KEYS[1], ARGV[1], ARGV[2])
local taken = {}
local left = {}
for _, minuteKey in ipairs(minutes) do
  local kept = false
  local list = 1
  while redis.call('EXISTS', minuteKey .. ':' .. list) == 1 do
    local key = minuteKey .. ':' .. list
    if redis.call('TYPE', key).ok == 'list' then
      local name = ARGV[3] .. ':' .. (#taken + 1)
      redis.call('RENAME', key, name)
      table.insert(taken, name)
    else
      table.insert(left, key)
      kept = true
    end
    list = list + 1
  end
  if not kept then redis.call('ZREM', KEYS[1], minuteKey) end
end
return {taken, left}
)lua";

// For each id at once: marks the mark hash (field id -> null, expiry ARGV[1] seconds when
// positive) and takes the other hash away under a key of this call (ARGV[2] ":" i), to be read
// and deleted at leisure. KEYS: mark hash and taken hash per id. ARGV: expiry, prefix, the ids.
// Answers per id the taken key, "" when there was nothing, or "!" when the key is not a hash.
constexpr std::string_view kMarkAndTakeScript = R"lua(
local out = {}
for i = 1, #KEYS / 2 do
  local mark, spans = KEYS[2 * i - 1], KEYS[2 * i]
  local marked = redis.pcall('HSET', mark, ARGV[2 + i], 'null')
  if type(marked) ~= 'table' and tonumber(ARGV[1]) > 0 then redis.call('EXPIRE', mark, ARGV[1]) end
  local kind = redis.call('TYPE', spans).ok
  if kind == 'hash' then
    local name = ARGV[2] .. ':' .. i
    redis.call('RENAME', spans, name)
    out[i] = name
  elseif kind == 'none' then
    out[i] = ''
  else
    out[i] = '!'
  end
end
return out
)lua";

platform::RedisScript& addScript() {
  static platform::RedisScript script(kAddScript);
  return script;
}
platform::RedisScript& takeWindowScript() {
  static platform::RedisScript script(kTakeWindowScript);
  return script;
}
platform::RedisScript& markAndTakeScript() {
  static platform::RedisScript script(kMarkAndTakeScript);
  return script;
}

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
  std::vector<std::string> counts;
  std::vector<std::size_t> stored;
  keys.reserve(groups.size() * 2);
  std::size_t recordCount = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (inCooldown(groups[i].category, now)) {
      answers[i] = true;
    } else if (!groups[i].records.empty()) {
      keys.push_back(fmt::format("{}:{}:{}", options_.prefix, groups[i].category, minute));
      keys.push_back(fmt::format("index:{}", groups[i].category));
      counts.push_back(std::to_string(groups[i].records.size()));
      recordCount += groups[i].records.size();
      stored.push_back(i);
    }
  }
  if (stored.empty()) return answers;

  std::vector<std::string_view> args;
  args.reserve(3 + counts.size() + recordCount);
  args.push_back(limit);
  args.push_back(expiry);
  args.push_back(minute);
  args.insert(args.end(), counts.begin(), counts.end());
  for (const std::size_t i : stored)
    args.insert(args.end(), groups[i].records.begin(), groups[i].records.end());
  auto reply = addScript().run(rdb_, {keys.begin(), keys.end()}, args);
  for (std::size_t n = 0; n < stored.size(); ++n) {
    if (!reply) {
      answers[stored[n]] = reply.error();
    } else if (reply->type != RedisReply::Type::Array || reply->elements.size() != stored.size()) {
      answers[stored[n]] = unexpectedReply("EVALSHA");
    } else if (reply->elements[n].type != RedisReply::Type::Integer) {
      answers[stored[n]] = Error(reply->elements[n].str);
    }
  }
  return answers;
}

std::string DataBuffer::takenKeyPrefix() {
  static std::atomic<std::uint64_t> calls{0};
  return fmt::format("{}-taken:{}:{}:{}", options_.prefix, getpid(), options_.now(), ++calls);
}

Result<std::vector<Result<std::vector<std::string>>>> DataBuffer::readTaken(std::span<const std::string> keys,
                                                                            bool lists) {
  std::vector<std::vector<std::string_view>> commands;
  commands.reserve(keys.size() * 2);
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    if (lists) {
      commands.push_back({"LRANGE", key, "0", "-1"});
    } else {
      commands.push_back({"HVALS", key});
    }
    commands.push_back({"DEL", key});
  }
  std::vector<Result<std::vector<std::string>>> read;
  read.reserve(keys.size());
  if (commands.empty()) {
    read.assign(keys.size(), std::vector<std::string>());
    return read;
  }
  auto replies = rdb_.pipelineEach(commands);
  if (!replies) return std::move(replies).error();
  json::JsonParser parser;
  std::size_t next = 0;
  for (const std::string& key : keys) {
    if (key.empty()) {
      read.emplace_back(std::vector<std::string>());
      continue;
    }
    Result<RedisReply>& reply = (*replies)[next];
    next += 2;
    if (!reply) {
      read.emplace_back(std::move(reply).error());
    } else {
      read.push_back(objectTexts(*reply, lists ? "LRANGE" : "HVALS", parser));
    }
  }
  return read;
}

Result<ReleasedRecords> DataBuffer::Release(std::string_view category) {
  const std::int64_t now = options_.now();
  const std::string indexKey = fmt::format("index:{}", category);
  const std::int64_t from =
      windowSeconds_ > now ? std::numeric_limits<std::int64_t>::min() : now - windowSeconds_;
  const std::string fromText = std::to_string(from);
  const std::string toText = std::to_string(now);
  const std::string prefix = takenKeyPrefix();
  auto reply = takeWindowScript().run(rdb_, {indexKey}, {fromText, toText, prefix});
  if (!reply) return std::move(reply).error();
  if (reply->type != RedisReply::Type::Array || reply->elements.size() != 2)
    return unexpectedReply("EVALSHA");

  ReleasedRecords released;
  for (RedisReply& left : reply->elements[1].elements) released.unreadLists.push_back(std::move(left.str));
  std::vector<std::string> taken;
  taken.reserve(reply->elements[0].elements.size());
  for (RedisReply& key : reply->elements[0].elements) taken.push_back(std::move(key.str));
  // The window is out of the buffer: the cooldown starts whatever the reads below give.
  startCooldown(category, now);
  auto read = readTaken(taken, true);
  if (!read) {
    released.failures.push_back(read.error().message());
    return released;
  }
  for (std::size_t i = 0; i < read->size(); ++i) {
    Result<std::vector<std::string>>& records = (*read)[i];
    if (!records) {
      released.failures.push_back(fmt::format("{}: {}", taken[i], records.error().message()));
      continue;
    }
    released.records.insert(released.records.end(), std::make_move_iterator(records->begin()),
                            std::make_move_iterator(records->end()));
  }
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
  if (items.empty()) return std::vector<Result<std::vector<std::string>>>();
  const std::string expiry = expirySeconds();
  const std::string prefix = takenKeyPrefix();
  std::vector<std::string_view> keys;
  std::vector<std::string_view> args{expiry, prefix};
  keys.reserve(items.size() * 2);
  args.reserve(2 + items.size());
  for (const MarkAndTake& item : items) {
    keys.push_back(item.markKey);
    keys.push_back(item.takeKey);
    args.push_back(item.field);
  }
  auto reply = markAndTakeScript().run(rdb_, keys, args);
  if (!reply) return std::move(reply).error();
  if (reply->type != RedisReply::Type::Array || reply->elements.size() != items.size()) {
    return unexpectedReply("EVALSHA");
  }
  std::vector<std::string> taken;
  taken.reserve(items.size());
  for (RedisReply& key : reply->elements)
    taken.push_back(key.str == "!" ? std::string() : std::move(key.str));
  auto read = readTaken(taken, false);
  if (!read) return read;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (reply->elements[i].str == "!") {
      (*read)[i] = Error(fmt::format("{} is not a hash", items[i].takeKey));
    }
  }
  return read;
}

} // namespace vantrel::apmfeed
