#include "standin_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vantrel::standins {

platform::RedisClientOptions redisAddress() {
  platform::RedisClientOptions options; // the modules' bus
  if (const char* port = std::getenv("VANTREL_STANDIN_REDIS_PORT")) options.port = std::atoi(port);
  return options;
}

void appendLine(const std::string& path, std::string_view line) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Joined first so that one append carries both, and other writers cannot land between line and
  // break.
  std::string text(line);
  text += '\n';
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// pause() returns after a handled signal, hence the loop.
void idleUntilKilled() {
  while (true) ::pause();
}

} // namespace vantrel::standins
