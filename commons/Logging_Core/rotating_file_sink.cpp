#include "Logging_Core/rotating_file_sink.h"

#include "shared_constants.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace vantrel::logging {
namespace {

// One line on standard error, written whole; nothing to do if even that fails.
void tellStandardError(const std::string& message) {
  const std::string line = message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::uint64_t maxBytes, int maxBackups,
                                   bool microseconds)
    : LogSink(microseconds), path_(std::move(path)), maxBytes_(maxBytes), archiver_(path_, maxBackups) {}

RotatingFileSink::~RotatingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path RotatingFileSink::backupPath(const std::filesystem::path& path,
                                                   LogClock::time_point time) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const auto seconds = static_cast<std::time_t>(millis / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::string name = fmt::format("{}-{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}{}", path.stem().string(),
                                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec, millis % 1000, path.extension().string());
  return path.has_parent_path() ? path.parent_path() / name : std::filesystem::path(name);
}

bool RotatingFileSink::openFile() {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  fd_ = ::open(path_.c_str(), kFlags, 0666);
  if (fd_ < 0 && errno == ENOENT && path_.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    fd_ = ::open(path_.c_str(), kFlags, 0666);
  }
  if (fd_ < 0) return false;
  struct stat info {};
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return true;
}

// Rotation: the full file gets its backup name and the next line starts a new file.
void RotatingFileSink::rotate() {
  ::close(fd_);
  fd_ = -1;
  // Two rotations within one millisecond would share a name; step on until the name is free.
  auto when = LogClock::now();
  std::filesystem::path backup = backupPath(path_, when);
  std::error_code error;
  while (std::filesystem::exists(backup, error) ||
         std::filesystem::exists(std::filesystem::path(backup).concat(".gz"), error)) {
    when += std::chrono::milliseconds(1);
    backup = backupPath(path_, when);
  }
  // The live file becomes the backup: a rename, so no line is copied or lost.
  std::filesystem::rename(path_, backup, error);
  // Compression and pruning of the backup happen off the logging path.
  if (!error) archiver_.archive(backup);
  // A new, empty file under the original name (or, if the rename failed, the old one again).
  openFile();
}

bool RotatingFileSink::writeLine(std::string_view line) {
  if (fd_ < 0 && !openFile()) return failed(errno);
  if (size_ > 0 && size_ + line.size() > maxBytes_) {
    rotate();
    if (fd_ < 0) return failed(errno);
  }
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t count = ::write(fd_, data, left);
    if (count < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    data += count;
    left -= static_cast<std::size_t>(count);
    size_ += static_cast<std::uint64_t>(count);
  }
  written();
  return true;
}

// The line is lost. The file is closed, so the next line opens it anew (a file that was removed
// or a disk that was remounted is found again); the trouble is told once.
bool RotatingFileSink::failed(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (troubled_) return false;
  troubled_ = true;
  const std::string message =
      fmt::format(fmt::runtime(kLogCannotBeWritten), path_.string(), std::strerror(error));
  tellStandardError(message);
  // Best effort: on a full disk an empty directory entry often still fits; on a read-only one
  // standard error is the only witness.
  const std::string flag = path_.string() + std::string(kLogTroubleSuffix);
  const int fd = ::open(flag.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    const std::string content = message + "\n";
    (void)!::write(fd, content.data(), content.size());
    ::close(fd);
  }
  return false;
}

void RotatingFileSink::written() {
  if (!troubled_) return;
  troubled_ = false;
  std::error_code ignored;
  std::filesystem::remove(path_.string() + std::string(kLogTroubleSuffix), ignored);
  tellStandardError(fmt::format(fmt::runtime(kLogWrittenAgain), path_.string()));
}

} // namespace vantrel::logging
