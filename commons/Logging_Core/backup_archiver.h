#pragma once
// BackupArchiver: compresses rotated log backups and prunes the old ones, off the logging path.
//
// Threads: one worker task [logArchiver], started with the first backup, takes backup paths from a
// bounded queue (capacity 16; a writer that rotates faster than backups compress waits) in the
// order they were rotated. For each it writes <backup>.gz, removes the uncompressed backup, then
// deletes the oldest backups of the log beyond the kept count. All file work on backups happens
// on this one thread, so compression and pruning never race. The destructor finishes the queued
// work.
//
// Locks: archive() is called under the log writer's lock and may wait there for room in the
// queue, so the worker never takes that lock: a fault of its own is reported on standard error,
// not in the log it archives.

#include <filesystem>
#include <mutex>
#include <thread>

#include "util/bounded_queue.h"

namespace vantrel::logging {

class BackupArchiver {
 public:
  // `logPath` is the live log file; its backups are <stem>-<time><ext>[.gz] beside it.
  BackupArchiver(std::filesystem::path logPath, int maxBackups);
  ~BackupArchiver();
  BackupArchiver(const BackupArchiver&) = delete;
  BackupArchiver& operator=(const BackupArchiver&) = delete;

  // Queues a freshly rotated backup. Called by the log writer (under its lock).
  void archive(std::filesystem::path backup);

  // True when `fileName` is a backup name of the log, compressed or not.
  bool isBackupName(const std::string& fileName) const;

 private:
  void run();
  void compress(const std::filesystem::path& backup);
  void prune();

  const std::filesystem::path logPath_;
  const std::string stem_;
  const std::string extension_;
  const int maxBackups_;
  BoundedQueue<std::filesystem::path> queue_{16};
  std::once_flag started_;
  std::jthread worker_;
};

} // namespace vantrel::logging
