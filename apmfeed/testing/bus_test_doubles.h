#pragma once
// Bus doubles for the data module's task tests: a subscription that plays a script of messages
// and errors, and a publisher that keeps what it was given.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "bus_ports.h"

namespace vantrel::apmfeed::testing {

class ScriptedSource final : public MessageSource {
 public:
  // A message, or an error when `isError`.
  void add(std::string text, bool isError = false) {
    {
      std::lock_guard lock(mutex_);
      script_.emplace_back(std::move(text), isError);
    }
    ready_.notify_all();
  }
  // Ends every waiting and later receive with an error.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  Result<std::string> receive() override {
    std::unique_lock lock(mutex_);
    ++calls_;
    ready_.wait(lock, [&] { return closed_ || !script_.empty(); });
    if (script_.empty()) return Error("subscription closed");
    auto [text, isError] = std::move(script_.front());
    script_.pop_front();
    if (isError) return Error(std::move(text));
    return text;
  }
  std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, bool>> script_;
  bool closed_ = false;
  std::size_t calls_ = 0;
};

class RecordingPublisher final : public PlainPublisher {
 public:
  std::string failWith; // when not empty, every publish fails with this error

  Result<void> publish(std::string_view channel, std::string_view message) override {
    std::lock_guard lock(mutex_);
    if (!failWith.empty()) return Error(failWith);
    published_.emplace_back(std::string(channel), std::string(message));
    return success();
  }
  std::vector<std::pair<std::string, std::string>> published() const {
    std::lock_guard lock(mutex_);
    return published_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> published_;
};

} // namespace vantrel::apmfeed::testing
