// bin/status: prints the agent's status file (data/status.json of the installation this program
// belongs to) as a table and exits 0 when everything is up, 1 when something is down or the
// launcher is not running, 3 when there is no status to read. With -wait it waits up to that many
// seconds for a healthy agent first (a service unit's start check).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "launcher_constants.h"
#include "status/status_file.h"
#include "status/status_report.h"
#include "util/options.h"
#include "util/parse_text.h"
#include "util/time_text.h"

namespace {

using namespace vantrel;

const options::TextOption waitOption{"wait", "0", "seconds to wait for a healthy agent before judging"};
const options::BoolOption quietOption{"quiet", false, "print nothing; the exit status tells"};
const options::TextOption dirOption{"dir", "",
                                    "the agent's installation folder (default: the one holding bin/status)"};

constexpr int kHealthy = 0;
constexpr int kDown = 1;
constexpr int kNoStatus = 3;

bool processAlive(std::int64_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::filesystem::path installation() {
  if (!dirOption.value().empty()) return dirOption.value();
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() : executable.parent_path().parent_path();
}

} // namespace

int main(int argc, char** argv) {
  options::setCommandLine(argc, argv);
  options::setProgramSummary(
      "status: shows whether the Vantrel APM agent of this installation is healthy (its modules, its "
      "Redis server), from the launcher's data/status.json; exit status 0 healthy, 1 not, 3 no status");
  options::parseCommandLineOrExit();
  const auto waitSeconds = text::parseInt64(waitOption.value());
  if (!waitSeconds || *waitSeconds < 0) {
    std::cerr << "status: -wait takes whole seconds, not " << waitOption.value() << "\n";
    return 2;
  }
  const std::string path = (installation() / launcher::kStatusPath).string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*waitSeconds);
  while (true) {
    auto status = launcher::status::readStatusFile(path);
    const std::int64_t now = text::unixSecondsNow();
    std::optional<launcher::status::Verdict> verdict;
    if (status) verdict = launcher::status::judge(*status, now, processAlive(status->launcher_pid));
    const bool done = (verdict && verdict->healthy) || std::chrono::steady_clock::now() >= deadline;
    if (!done) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    if (!status) {
      if (!quietOption.value()) {
        std::cerr << "status: no agent status to read (" << status.error().message()
                  << "); the launcher writes it once it runs in this installation\n";
      }
      return kNoStatus;
    }
    if (!quietOption.value()) std::cout << launcher::status::renderStatus(*status, *verdict, now);
    return verdict->healthy ? kHealthy : kDown;
  }
}
