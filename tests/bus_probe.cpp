// A small program for the whole-program tests of the secure bus: it runs the module start-up
// (Intialization, config.json in its working directory) and then either publishes one message or
// prints the payloads its subscription receives, one per line, until it has -count of them.
// Receive errors (a Redis restart) go to standard error and the loop goes on.

#include <iostream>
#include <string>

#include "SafeRedis_Core/safe_redis.h"
#include "platform/redis_client.h"
#include "util/options.h"

namespace {

using namespace vantrel;

// The probe's own options join the bus's four in the one option list.
const options::TextOption mode{"mode", "", "publish, publish_unsafe or subscribe"};
const options::TextOption port{"port", "6379", "Redis port on 127.0.0.1"};
const options::TextOption channel{"channel", "", "channel name"};
const options::TextOption message{"message", "", "message to publish"};
const options::TextOption plainChannel{"plain", "", "subscribe: also receive this channel plain"};
const options::TextOption count{"count", "1", "subscribe: messages to receive before ending"};

int run() {
  platform::RedisClientOptions redis;
  redis.port = std::stoi(port.value());
  platform::RedisClient client(redis);

  if (mode.value() == "publish" || mode.value() == "publish_unsafe") {
    auto sent =
        mode.value() == "publish"
            ? safe_redis::Publish(channel.value(), message.value(), safe_redis::Custom_encrypt, client)
            : safe_redis::Publish_UnSafe(client, channel.value(), message.value());
    if (!sent) {
      std::cerr << "publish failed: " << sent.error().message() << '\n';
      return 1;
    }
    return 0;
  }
  if (mode.value() == "subscribe") {
    safe_redis::BusSubscription subscription;
    safe_redis::Subscribe(channel.value(), client, subscription);
    if (!plainChannel.value().empty()) subscription.addPlainChannel(plainChannel.value(), client);
    for (int received = 0, wanted = std::stoi(count.value()); received < wanted;) {
      auto payload = safe_redis::Subscriber(safe_redis::Custom_decrypt, subscription);
      if (!payload) {
        std::cerr << "receive failed: " << payload.error().message() << '\n';
        continue;
      }
      std::cout << *payload << std::endl;
      ++received;
    }
    return 0;
  }
  std::cerr << "unknown -mode\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  vantrel::options::setCommandLine(argc, argv);
  if (auto started = vantrel::safe_redis::Intialization(); !started) {
    std::cerr << started.error().message() << '\n';
    return 1;
  }
  return run();
}
