/*
 * Streams one file through zlib in pieces of 64 KiB, so memory use does not grow with the size of
 * the log. The target counts as finished only once gzclose() has succeeded; each error exit after
 * its creation removes it. The source is only read, and deleting it is left to the caller.
 */
#include "Logging_Core/gzip_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace vantrel::logging {

namespace {

Error fileError(std::string_view action, const std::filesystem::path& path, int error) {
  return Error(std::string(action) + " " + path.string() + ": " + std::strerror(error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

} // namespace

Result<void> gzipFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fileError("open", source, errno);
  const int outFd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (outFd < 0) return fileError("create", target, errno);
  // On success the gzFile takes over outFd and gzclose() closes it, so only the failure branch
  // below closes the descriptor directly.
  gzFile out = gzdopen(outFd, "wb");
  if (out == nullptr) {
    ::close(outFd);
    std::filesystem::remove(target);
    return Error("gzip " + target.string() + ": cannot start compression");
  }
  auto fail = [&](Error error) -> Result<void> {
    gzclose(out);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return error;
  };

  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(fileError("read", source, errno));
    }
    if (got == 0) break;
    // gzwrite() returns the number of uncompressed bytes it took, so any count other than got is
    // an error. A piece has at most 65536 bytes, which fits both casts.
    if (gzwrite(out, buffer.data(), static_cast<unsigned>(got)) != static_cast<int>(got)) {
      return fail(Error("gzip " + target.string() + ": write failed"));
    }
  }
  // gzclose() writes what zlib still buffers and the gzip trailer, so a full disk may show up only
  // here.
  if (gzclose(out) != Z_OK) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return Error("gzip " + target.string() + ": closing failed");
  }
  return success();
}

} // namespace vantrel::logging
