#pragma once
// Standard output of the launcher: whole lines from any task, and the one spinner line.
//
// Threads: every method is safe from any thread; one lock orders the lines and is the only lock
// taken. On a terminal the spinner task [spinner] redraws the line ten times a second and printed
// lines appear above it; when standard output is not a terminal (a service log, a test), each new
// spinner text is printed once as a line of its own instead of being animated.

#include <atomic>
#include <condition_variable>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "util/mutex.h"

namespace vantrel::launcher {

class Console {
 public:
  Console(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void println(std::string_view line) EXCLUDES(mutex_);

  void startSpinner() EXCLUDES(mutex_);
  void setSpinnerText(std::string text) EXCLUDES(mutex_);
  // Stops drawing while `paused` (training output goes straight to the terminal).
  void pauseSpinner(bool paused) EXCLUDES(mutex_);
  void stopSpinner() EXCLUDES(mutex_);

 private:
  void spin(std::stop_token stop) EXCLUDES(mutex_);
  void drawLocked() REQUIRES(mutex_);

  std::ostream& out_; // written only under mutex_
  const bool terminal_;
  Mutex mutex_;
  std::condition_variable_any tick_;
  std::string text_ GUARDED_BY(mutex_) = " ";
  bool spinning_ GUARDED_BY(mutex_) = false;
  bool paused_ GUARDED_BY(mutex_) = false;
  bool lineDrawn_ GUARDED_BY(mutex_) = false;
  unsigned frame_ GUARDED_BY(mutex_) = 0;
  std::jthread thread_ GUARDED_BY(mutex_);
};

} // namespace vantrel::launcher
