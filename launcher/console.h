#pragma once
// Standard output of the launcher: whole lines from any task, and the one spinner line.
//
// Threads: every method is safe from any thread; one lock orders the lines. On a terminal the
// spinner redraws its line ten times a second and printed lines appear above it; when standard
// output is not a terminal (a service log, a test), each new spinner text is printed once as a
// line of its own instead of being animated.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace vantrel::launcher {

class Console {
 public:
  Console(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void println(std::string_view line);

  void startSpinner();
  void setSpinnerText(std::string text);
  // Stops drawing while `paused` (training output goes straight to the terminal).
  void pauseSpinner(bool paused);
  void stopSpinner();

 private:
  void spin(std::stop_token stop);
  void drawLocked();

  std::ostream& out_;
  const bool terminal_;
  std::mutex mutex_;
  std::condition_variable_any tick_;
  std::string text_ = " "; // GUARDED_BY(mutex_)
  bool spinning_ = false;  // GUARDED_BY(mutex_)
  bool paused_ = false;    // GUARDED_BY(mutex_)
  bool lineDrawn_ = false; // GUARDED_BY(mutex_)
  unsigned frame_ = 0;     // GUARDED_BY(mutex_)
  std::jthread thread_;
};

} // namespace vantrel::launcher
