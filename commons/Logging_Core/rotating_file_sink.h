#pragma once
// RotatingFileSink: a log file with a size limit and compressed, counted backups.
//
// Each line goes to the file with one write(2) as soon as it is logged: nothing waits in a
// user-space buffer, so a reader tailing the file sees every line as it happens and a crash loses
// nothing already logged. When a line would take the file past the limit, the file is moved to
// <stem>-YYYY-MM-DDThh-mm-ss.mmm<ext> (local time of the rotation) and a new file is started;
// compression to .gz and pruning of old backups run on the BackupArchiver's thread.
//
// Trouble: when a line cannot be written (disk full, read-only, file gone), the sink says so once
// on standard error and in the flag file <path>.trouble, drops the line and keeps going; the next
// line opens the file anew. The first line written again removes the flag and says so too, so a
// new failure is told again.

#include <cstdint>
#include <filesystem>
#include <string>

#include "Logging_Core/backup_archiver.h"
#include "Logging_Core/log_sink.h"

namespace vantrel::logging {

class RotatingFileSink final : public LogSink {
 public:
  // Opens nothing yet: the first line creates missing directories and opens (appends to) `path`.
  RotatingFileSink(std::filesystem::path path, std::uint64_t maxBytes, int maxBackups,
                   bool microseconds = true);
  ~RotatingFileSink() override;

  const std::filesystem::path& path() const { return path_; }

  // The backup name for a rotation at `time`: <stem>-YYYY-MM-DDThh-mm-ss.mmm<ext> in local time.
  static std::filesystem::path backupPath(const std::filesystem::path& path, LogClock::time_point time);

 protected:
  bool writeLine(std::string_view line) REQUIRES(mutex_) override;

 private:
  bool openFile() REQUIRES(mutex_);
  void rotate() REQUIRES(mutex_);
  bool failed(int error) REQUIRES(mutex_);
  void written() REQUIRES(mutex_);

  const std::filesystem::path path_;
  const std::uint64_t maxBytes_;
  int fd_ GUARDED_BY(mutex_) = -1;
  std::uint64_t size_ GUARDED_BY(mutex_) = 0; // bytes in the current file
  bool troubled_ GUARDED_BY(mutex_) = false;  // the last line could not be written
  BackupArchiver archiver_;
};

} // namespace vantrel::logging
