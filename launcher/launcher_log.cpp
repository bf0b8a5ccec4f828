#include "launcher_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "os_error.h"
#include "util/mutex.h"
#include "util/task.h"

namespace vantrel::launcher {
namespace {

// Serialises the lines of every task. Constant-initialised, so it is ready before any code runs.
Mutex logMutex;

std::atomic<bool> echoLines{false};
std::atomic<bool> glimmerTree{false}; // the log lives under ../app-data/Ostrum_Plus/
std::function<LogClock::time_point()> testClock GUARDED_BY(logMutex);

// localtime_r fills the caller's structure, whereas localtime would share one static buffer with
// the rest of the process.
std::tm localTime(LogClock::time_point time) {
  std::time_t seconds = LogClock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// Writes one line to `fileName`.
void appendLocked(const std::string& fileName, const std::string& line) REQUIRES(logMutex) {
  // O_APPEND puts each write at the current end of the file, even if another process has added to
  // it. O_CLOEXEC keeps the descriptor out of programs the launcher starts.
  int fd = ::open(fileName.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A log that cannot be opened for reading (write-only file) is still appended to; it is never
    // truncated, so earlier lines survive.
    fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    // write may take only part of the line: if 40 of 60 bytes go out, the next turn sends the
    // other 20. An interrupted call is repeated; any other error drops the rest.
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

LogClock::time_point nowLocked() REQUIRES(logMutex) {
  return testClock ? testClock() : LogClock::now();
}

} // namespace

std::string_view levelMark(std::string_view level) {
  if (level == kError) return "[!] ";
  if (level == kInfo) return "[-] ";
  if (level == kAlert) return "[*] ";
  return "";
}

std::string formatLogLine(const std::tm& local, std::string_view message, std::string_view level) {
  // std::tm counts years from 1900 and months from 0, so 126 and 2 print as 2026/03.
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}{}\n", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, levelMark(level), message);
}

std::string launcherLogPath(const std::tm& local, bool glimmer) {
  return fmt::format("{}data/logs/vantrel-main-{:04}-{:02}-{:02}.log",
                     glimmer ? "../app-data/Ostrum_Plus/" : "", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday);
}

void appendlog(const std::string& fileName, std::string_view message, std::string_view level) {
  MutexLock lock(logMutex);
  // The clock is read under the lock, so stamps are taken in the order in which the lines are
  // written.
  std::string line = formatLogLine(localTime(nowLocked()), message, level);
  appendLocked(fileName, line);
  if (echoLines.load()) std::fwrite(line.data(), 1, line.size(), stdout);
}

void ilog(std::string_view message, std::string_view level) {
  MutexLock lock(logMutex);
  std::tm local = localTime(nowLocked());
  std::string line = formatLogLine(local, message, level);
  appendLocked(launcherLogPath(local, glimmerTree.load()), line);
  if (echoLines.load()) std::fwrite(line.data(), 1, line.size(), stdout);
}

logging::TaskLog& launcherTaskLog() {
  class LauncherTaskLog final : public logging::TaskLog {
   public:
    void info(std::string_view line) override { ilog(line, kInfo); }
    void warning(std::string_view line) override { ilog(line, kInfo); }
    void error(std::string_view line) override { ilog(line, kError); }
  };
  static LauncherTaskLog log;
  return log;
}

void setLogEcho(bool echo) {
  echoLines.store(echo);
}

void setLogInGlimmerTree(bool glimmer) {
  glimmerTree.store(glimmer);
}

void setLogClockForTest(std::function<LogClock::time_point()> clock) {
  MutexLock lock(logMutex);
  testClock = std::move(clock);
}

Result<void> MakeDir(const std::string& path) {
  std::error_code error;
  // A directory that already exists is no error, so repeated calls succeed.
  std::filesystem::create_directories(path, error);
  if (error) {
    return Error::wrap(fmt::format("failed to create directory {}: ", path), Error(error.message()));
  }
  return success();
}

Result<bool> fileExists(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  // ENOTDIR means that a parent in the path is not a directory, so the path cannot exist either.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Error(fmt::format("stat {}: {}", path, std::system_category().message(errno)));
}

Result<void> makeExecutable(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return osError("chmod", path, errno);
  if (S_ISLNK(info.st_mode)) return success();
  if (::chmod(path.c_str(), (info.st_mode & 0755) | 0111) != 0) return osError("chmod", path, errno);
  return success();
}

Result<void> removeOldLogs(const std::filesystem::path& dir, std::filesystem::file_time_type now) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return Error(fmt::format("open {}: {}", dir.string(), error.message()));
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Only the last suffix counts: "notes.log.txt" has ".txt" and stays.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot) != ".log") continue;
    std::error_code ignored;
    auto modified = entry.last_write_time(ignored);
    // An entry whose time cannot be read, for instance because it has just vanished, is passed
    // over without ending the round.
    if (ignored) continue;
    // An age of exactly 48 hours is still kept. A failed removal is ignored, and the file is met
    // again in the next round.
    if (now - modified > std::chrono::hours(48)) std::filesystem::remove(entry.path(), ignored);
  }
  return success();
}

void delOldLogs(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto listed = removeOldLogs("data/logs/", std::filesystem::file_time_type::clock::now());
    if (!listed) {
      std::fprintf(stderr, "%s\n", listed.error().message().c_str());
      // _exit does not flush stdio buffers, so pending output has to be written out first.
      std::fflush(nullptr);
      ::_exit(1);
    }
    ilog("Old log files deleted", kInfo);
    (void)pauseUnlessStopped(std::chrono::hours(12), stop);
  }
}

} // namespace vantrel::launcher
