/*
 * Takes the digest from the shared copy, or loads the script when that copy is empty, and builds
 * one EVALSHA command from it. A NOSCRIPT reply turns that same command into an EVAL. The lock
 * covers the digest but not the calls to Redis, so two first callers may both load the script;
 * they store the same digest, as it depends on the text alone.
 */
#include "platform/redis_script.h"

namespace vantrel::platform {
namespace {

bool unknownScript(const Error& error) {
  return error.message().starts_with("NOSCRIPT");
}

} // namespace

Result<RedisReply> RedisScript::run(RedisClient& client, const std::vector<std::string_view>& keys,
                                    const std::vector<std::string_view>& args) {
  std::string sha;
  {
    MutexLock lock(mutex_);
    sha = sha_;
  }
  if (sha.empty()) {
    auto loaded = client.command({"SCRIPT", "LOAD", body_});
    if (!loaded) return std::move(loaded).error();
    sha = loaded->str;
    MutexLock lock(mutex_);
    sha_ = sha;
  }
  // The command holds views, so the number needs a named string that lives until the last send.
  const std::string keyCount = std::to_string(keys.size());
  std::vector<std::string_view> command;
  command.reserve(3 + keys.size() + args.size());
  command.push_back("EVALSHA");
  command.push_back(sha);
  command.push_back(keyCount);
  command.insert(command.end(), keys.begin(), keys.end());
  command.insert(command.end(), args.begin(), args.end());
  auto reply = client.command(command);
  // NOSCRIPT means that nothing has run, so sending again cannot run the script twice; other
  // errors go back to the caller.
  if (reply || !unknownScript(reply.error())) return reply;
  command[0] = "EVAL";
  command[1] = body_;
  return client.command(command);
}

} // namespace vantrel::platform
