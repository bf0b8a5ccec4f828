/*
 * Prints lines while a spinner animates on the current row. mutex_ guards the drawing state shared
 * by callers and the spinner thread; println erases the drawn row, writes its line and, unless
 * paused, redraws the spinner beneath. Without a terminal there is no thread, and the spinner text
 * is printed as a plain line when it starts or changes.
 */
#include "console.h"

#include <chrono>
#include <utility>

#include "launcher_log.h"
#include "util/task.h"

namespace vantrel::launcher {
namespace {
constexpr std::string_view kFrames[] = {"|", "/", "-", "\\"};
}

Console::~Console() {
  stopSpinner();
}

void Console::println(std::string_view line) {
  MutexLock lock(mutex_);
  if (lineDrawn_) out_ << "\r\033[K";
  out_ << line << '\n';
  lineDrawn_ = false;
  if (spinning_ && terminal_ && !paused_) drawLocked();
  out_.flush();
}

void Console::startSpinner() {
  MutexLock lock(mutex_);
  if (spinning_) return;
  spinning_ = true;
  if (terminal_) {
    thread_ =
        startTask("spinner", launcherTaskLog(), [this](std::stop_token stop) { spin(std::move(stop)); });
  } else {
    out_ << text_ << '\n';
    out_.flush();
  }
}

void Console::setSpinnerText(std::string text) {
  MutexLock lock(mutex_);
  text_ = std::move(text);
  if (!spinning_) return;
  if (terminal_) {
    if (!paused_) drawLocked();
  } else {
    out_ << text_ << '\n';
  }
  out_.flush();
}

void Console::pauseSpinner(bool paused) {
  MutexLock lock(mutex_);
  paused_ = paused;
}

void Console::stopSpinner() {
  // Declared outside the locked block so that its destructor joins after the lock is released;
  // spin needs mutex_ to finish, so joining under the lock would deadlock.
  std::jthread thread;
  {
    MutexLock lock(mutex_);
    if (!spinning_) return;
    spinning_ = false;
    thread = std::move(thread_);
    if (lineDrawn_) {
      out_ << "\r\033[K";
      out_.flush();
      lineDrawn_ = false;
    }
  }
  if (thread.joinable()) {
    thread.request_stop();
    tick_.notify_all();
  }
}

void Console::drawLocked() {
  out_ << '\r' << kFrames[frame_ % 4] << text_ << "\033[K";
  out_.flush();
  lineDrawn_ = true;
}

void Console::spin(std::stop_token stop) {
  MutexLock lock(mutex_);
  while (!stop.stop_requested()) {
    if (spinning_ && !paused_) {
      ++frame_;
      drawLocked();
    }
    // The predicate is always false, so this sleeps 100 ms or until a stop is requested, with the
    // lock released meanwhile.
    tick_.wait_for(lock.native(), stop, std::chrono::milliseconds(100), [] { return false; });
  }
}

} // namespace vantrel::launcher
