#include "Logging_Core/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Logging_Core/console.h"
#include "Logging_Core/logger_internal.h"
#include "Logging_Core/rotating_file_sink.h"
#include "util/mutex.h"

namespace vantrel::logging {

namespace {

// Time stamps carry microseconds.
constexpr bool Ifmilli = true;

constexpr std::string_view kLogDirectory = "data/logs/";
constexpr std::string_view kLogFilePrefix = "vantrel_";
// Created when the log directory cannot be opened or listed (a module started from lib/).
constexpr const char* kParentDataDirectory = "..//data";
constexpr const char* kParentLogDirectory = "..//data/logs";

// Lives until the process ends (never destroyed), so that threads still logging while the
// process exits never meet a destroyed sink.
struct LoggingState {
  Mutex mutex;
  std::shared_ptr<LogSink> file GUARDED_BY(mutex);
  ConsoleSink console{Ifmilli};
};

LoggingState& state() {
  static auto* instance = new LoggingState();
  return *instance;
}

// mkdir that takes an existing directory as success and retries an interrupted call.
void makeDirectory(const char* path) {
  while (::mkdir(path, 0777) != 0 && errno == EINTR) {
  }
}

void makeParentLogDirectories() {
  makeDirectory(kParentDataDirectory);
  makeDirectory(kParentLogDirectory);
}

bool listDirectory(const std::string& directory, std::vector<std::string>& names) {
  std::error_code error;
  names.clear();
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return !error;
}

// Opens (creating) the file for appending to learn whether it can be written; closes it again.
bool canOpenForAppend(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

} // namespace

const Logger InfoLogger{"[INFO]: ", true};
const Logger WarningLogger{"[WARNING]: ", true};
const Logger ErrorLogger{"[ERROR]: ", true};
const Logger InfoLogOnly{"[INFO]", false};
const Logger WarningLogOnly{"[Warning]", false};
const Logger ErrorLogOnly{"[ERROR]", false};

std::shared_ptr<LogSink> moduleFileSink() {
  LoggingState& s = state();
  MutexLock lock(s.mutex);
  return s.file;
}

void setModuleFileSink(std::shared_ptr<LogSink> sink) {
  LoggingState& s = state();
  std::shared_ptr<LogSink> previous;
  {
    MutexLock lock(s.mutex);
    previous = std::exchange(s.file, std::move(sink));
  }
  // `previous` goes away here, outside the lock, once no writer holds it any more.
}

void Logger::write(std::string_view message) const {
  try {
    const auto now = LogClock::now();
    const auto file = moduleFileSink();
    // A line the file did not take is not shown on the console either: the console never tells
    // more than the log.
    if (file && !file->log(now, prefix_, message)) return;
    if (toConsole_) state().console.log(now, prefix_, message);
  } catch (...) {
    // Logging never fails its caller.
  }
}

void writeLoggedLines(std::span<const TaskLog::Line> lines) {
  try {
    thread_local std::vector<LogSink::Entry> entries;
    entries.clear();
    for (const TaskLog::Line& line : lines) {
      const Logger& logger = line.level == TaskLog::Level::kInfo      ? InfoLogger
                             : line.level == TaskLog::Level::kWarning ? WarningLogger
                                                                      : ErrorLogger;
      entries.push_back(LogSink::Entry{line.time, logger.prefix(), line.text});
    }
    const auto file = moduleFileSink();
    // As for single lines: what the file did not take the console does not show.
    if (file && !file->logAll(entries)) return;
    state().console.logAll(entries); // the three level loggers all write to the console
  } catch (...) {
    // Logging never fails its caller.
  }
}

Result<void> CleanUp(const std::string& directory, const std::string& fileName) {
  const std::string stem = fileName.substr(0, fileName.find('.'));
  std::vector<std::string> names;
  if (!listDirectory(directory, names)) {
    makeParentLogDirectories();
    if (!listDirectory(directory, names)) return success(); // nothing there to remove
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.empty() || name == ".") continue;
    if (name.find(stem) == std::string::npos && !name.ends_with(".gz")) continue;
    const std::string path = directory + "/" + name;
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) return Error("remove " + path + ": " + error.message());
  }
  return success();
}

bool Intialization(std::string_view name, int maxSizeMb, int maxBackups) {
  const std::string fileName = std::string(kLogFilePrefix) + std::string(name);
  const std::string path = std::string(kLogDirectory) + fileName;

  if (auto cleaned = CleanUp(std::string(kLogDirectory), fileName); !cleaned) {
    printToConsole("Failed to clean up previous session files: " + cleaned.error().message() + "\n");
  }

  // The log's own directory is made first, so that the first line names the file the module
  // really writes. The directories one level up stay the fallback for a working directory where
  // data/logs cannot be made.
  std::error_code ignored;
  std::filesystem::create_directories(std::string(kLogDirectory), ignored);
  std::string reportedPath = path;
  if (!canOpenForAppend(path)) {
    makeParentLogDirectories();
    if (!canOpenForAppend(path)) {
      reportedPath = std::string(kParentLogDirectory) + "/" + path;
      (void)canOpenForAppend(reportedPath);
    }
  }

  // A size of 0 or less would rotate on every line; such a file gets the customary 100 MiB.
  const auto maxBytes = static_cast<std::uint64_t>(maxSizeMb > 0 ? maxSizeMb : 100) << 20;
  setModuleFileSink(std::make_shared<RotatingFileSink>(path, maxBytes, maxBackups, Ifmilli));
  InfoLogOnly.println("Logging directory: ", reportedPath);
  return true;
}

} // namespace vantrel::logging
