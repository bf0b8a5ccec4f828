#include "launcher_context.h"

namespace vantrel::launcher {

void ReaperTasks::add(std::function<void()> body) {
  MutexLock lock(mutex_);
  std::erase_if(tasks_, [](Task& t) { return t.done->load(); }); // joined by the jthread destructor
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{done, std::jthread([body = std::move(body), done] {
                          body();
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
