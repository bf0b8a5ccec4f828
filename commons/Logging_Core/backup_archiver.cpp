/*
 * Moves rotated backups from the log writer to a worker thread that gzips each one and then trims
 * the backups to the kept count. archive() starts the worker on its first call and queues the
 * path; run() takes it out, and compress() and prune() follow in that order. prune() keeps no list
 * between calls: it reads the log's directory afresh and relies on isBackupName() to pick out this
 * log's backups, so those left by an earlier run count too.
 */
#include "Logging_Core/backup_archiver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Logging_Core/gzip_file.h"
#include "Logging_Core/task_log.h"
#include "util/task.h"

namespace vantrel::logging {

namespace {

// "YYYY-MM-DDThh-mm-ss.mmm"
bool isBackupTime(std::string_view text) {
  constexpr std::string_view pattern = "0000-00-00T00-00-00.000";
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A '0' in the pattern stands for any digit and every other character for itself, so
    // "2023-11-15T03-43-20.123" matches. Only the shape is tested, not the range of a month or an
    // hour.
    if (pattern[i] == '0' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// Standard error, one whole line per call; see the lock note in the header.
class StandardErrorLog final : public TaskLog {
 public:
  void info(std::string_view line) override { write("[INFO]: ", line); }
  void warning(std::string_view line) override { write("[WARNING]: ", line); }
  void error(std::string_view line) override { write("[ERROR]: ", line); }

 private:
  static void write(std::string_view prefix, std::string_view line) {
    std::string whole;
    whole.reserve(prefix.size() + line.size() + 1);
    whole.append(prefix).append(line).push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stderr);
  }
};

} // namespace

BackupArchiver::BackupArchiver(std::filesystem::path logPath, int maxBackups)
    : logPath_(std::move(logPath)),
      stem_(logPath_.stem().string()),
      extension_(logPath_.extension().string()),
      maxBackups_(std::max(0, maxBackups)) {}

BackupArchiver::~BackupArchiver() {
  // Closing comes first: run() goes on until pop() yields nothing, so joining with the queue still
  // open would wait forever. If archive() was never called, there is no thread to join.
  queue_.close();
  if (worker_.joinable()) worker_.join();
}

void BackupArchiver::archive(std::filesystem::path backup) {
  std::call_once(started_, [this] {
    static StandardErrorLog faults;
    worker_ = startTask("logArchiver", faults, [this] { run(); });
  });
  (void)queue_.push(std::move(backup));
}

bool BackupArchiver::isBackupName(const std::string& fileName) const {
  std::string_view name = fileName;
  if (name.ends_with(".gz")) name.remove_suffix(3);
  if (!name.starts_with(stem_) || !name.ends_with(extension_)) return false;
  // The length test comes before the index and the subtraction below, keeping both in range when a
  // short name lets stem and extension overlap.
  if (name.size() < stem_.size() + 1 + extension_.size() || name[stem_.size()] != '-') return false;
  return isBackupTime(name.substr(stem_.size() + 1, name.size() - stem_.size() - 1 - extension_.size()));
}

void BackupArchiver::run() {
  while (auto backup = queue_.pop()) {
    compress(*backup);
    prune();
  }
}

void BackupArchiver::compress(const std::filesystem::path& backup) {
  std::filesystem::path compressed = backup;
  compressed += ".gz";
  // A failed compression keeps the plain backup: it still counts as a backup and is pruned in turn.
  if (gzipFile(backup, compressed)) {
    std::error_code ignored;
    std::filesystem::remove(backup, ignored);
  }
}

void BackupArchiver::prune() {
  std::error_code error;
  const std::filesystem::path dir = logPath_.has_parent_path() ? logPath_.parent_path() : ".";
  std::vector<std::string> backups;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (isBackupName(name)) backups.push_back(std::move(name));
  }
  // After a listing error the names may be incomplete, so nothing is deleted; the next backup
  // brings another try.
  if (error || backups.size() <= static_cast<std::size_t>(maxBackups_)) return;
  // The time stamp is fixed-width right after the common stem, so name order is time order.
  std::sort(backups.begin(), backups.end(), std::greater<>());
  // The newest names come first, so those from index maxBackups_ on are the oldest: with 2 kept of
  // 5, indexes 2 to 4 go; with 0 kept, all go.
  for (std::size_t i = static_cast<std::size_t>(maxBackups_); i < backups.size(); ++i) {
    std::filesystem::remove(dir / backups[i], error);
  }
}

} // namespace vantrel::logging
