#pragma once
// The launcher's own daily log and the small file utilities the launcher uses everywhere.
//
// Every launcher task logs through ilog(). Each call appends exactly one whole line; calls are
// serialised by one lock, so lines from different tasks never interleave. The file is opened and
// closed by every call and its name is computed from the local date at every call, so the log
// moves to a new file at local midnight. Logging never fails towards the caller: a line that
// cannot be written (for example before data/logs exists) is lost.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Logging_Core/task_log.h"
#include "util/error.h"

namespace vantrel::launcher {

// Level words of the launcher log (exact, case-sensitive).
inline constexpr std::string_view kError = "Error";
inline constexpr std::string_view kInfo = "Info";
inline constexpr std::string_view kAlert = "Alert";
inline constexpr std::string_view kInfoLower = "info"; // no mark

using LogClock = std::chrono::system_clock;

// "[!] " for "Error", "[-] " for "Info", "[*] " for "Alert", nothing for any other word.
std::string_view levelMark(std::string_view level);
// "YYYY/MM/DD hh:mm:ss <mark><message>\n" for the given local time.
std::string formatLogLine(const std::tm& local, std::string_view message, std::string_view level);
// "data/logs/vantrel-main-YYYY-MM-DD.log", prefixed with "../app-data/Ostrum_Plus/" when glimmer.
std::string launcherLogPath(const std::tm& local, bool glimmer);

// Appends one line, stamped with the current local time, to the named file (created with mode
// 0644). Thread-safe.
void appendlog(const std::string& fileName, std::string_view message, std::string_view level);
// Appends one line to today's launcher log. Thread-safe.
void ilog(std::string_view message, std::string_view level);

// The launcher log as the task log that the task guard (util/task.h) reports to. It has no
// warning level of its own: warnings are written as Info lines.
logging::TaskLog& launcherTaskLog();

// With debug on, every log line is also echoed to standard output.
void setLogEcho(bool echo);
// The Glimmer edition keeps its log in its studio's tree (launcherLogPath with glimmer).
void setLogInGlimmerTree(bool glimmer);
// Replaces the clock of the log (tests of the midnight change); nullptr restores the real one.
void setLogClockForTest(std::function<LogClock::time_point()> clock);

// Creates `path` and its missing parents with mode 0777 (before the file-creation mask).
// Failure: "failed to create directory <path>: <cause>".
Result<void> MakeDir(const std::string& path);
// true when the path exists, false when it does not; any other failure is an error.
Result<bool> fileExists(const std::string& path);
// What the editions that need it do instead of "chmod 0777": adds the execute bits (at most
// rwxr-xr-x), and leaves a symbolic link alone, so that a system file it points at is never
// changed. Failure: "chmod <path>: <cause>".
Result<void> makeExecutable(const std::string& path);

// One round of the old-log cleaner: deletes every "*.log" entry of `dir` whose modification time
// lies more than 48 hours before `now`. Fails only when the folder cannot be listed.
Result<void> removeOldLogs(const std::filesystem::path& dir, std::filesystem::file_time_type now);
// The old-log cleaner task: one round every 12 hours until stop is requested. A folder that
// cannot be listed ends the process with status 1, as the editions that run the cleaner expect.
void delOldLogs(std::stop_token stop);

} // namespace vantrel::launcher
