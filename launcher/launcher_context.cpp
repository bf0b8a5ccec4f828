#include "launcher_context.h"

#include <utility>

#include "launcher_log.h"
#include "util/task.h"

namespace vantrel::launcher {

void ReaperTasks::add(std::string name, std::function<void()> body) {
  MutexLock lock(mutex_);
  std::erase_if(tasks_, [](Task& t) { return t.done->load(); }); // joined by the jthread destructor
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The guard runs a body again after a fault; a reaper's second run only marks it done.
  tasks_.push_back(Task{done, startTask(std::move(name), launcherTaskLog(),
                                        [body = std::move(body), done, ran = false]() mutable {
                                          if (!std::exchange(ran, true)) body();
                                          done->store(true);
                                        })});
}

void ReaperTasks::joinAll() {
  std::vector<Task> tasks;
  {
    MutexLock lock(mutex_);
    tasks.swap(tasks_);
  }
  tasks.clear();
}

std::string LauncherContext::apiKey() const {
  auto key = state.Api_key_Flag.loadOr();
  return key.empty() ? Param.General.APIkey : key;
}

} // namespace vantrel::launcher
