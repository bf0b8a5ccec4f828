#pragma once
// Child processes of the launcher: start by path with arguments, collect the error output, wait,
// probe and kill.
//
// Threads: spawnChild() may be called from any thread. Each child is waited for by exactly one
// task (its reaper), which calls ChildProcess::wait(). While it waits, that task also drains the
// child's error output (kept in memory, the last 64 KiB), so a talkative module never blocks on a
// full pipe. The launcher-wide child registry is guarded by one lock, and a child is reaped under
// that lock: a process id is signalled only while it still names our child, never after the id
// was released to the system and possibly reused.
//
// Children run in their own process group with default signal handling and an empty signal mask,
// so a terminal's Ctrl+C reaches only the launcher, and a kill reaches the module's own children.

#include <memory>
#include <string>
#include <vector>

#include "util/error.h"

namespace vantrel::launcher {

struct ChildExit {
  int status = -1; // exit status when the child exited, -1 when a signal ended it
  int signal = 0;  // the ending signal, 0 when it exited
  std::string errorOutput;
  bool success() const { return status == 0; }
  // "exit status 1" or "signal: killed"
  std::string describe() const;
};

class ChildProcess {
 public:
  ChildProcess(int pid, int errorPipe, int pidFd);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // Blocks until the child ended, collecting its error output; reaps it. Call once, from the
  // reaper task.
  ChildExit wait();

 private:
  void readAvailable(std::string& output);

  const int pid_;
  int errorPipe_; // read end, -1 once closed
  int pidFd_;     // -1 when the system offers none
};

struct SpawnOptions {
  bool searchPath = false;    // find the program on PATH
  bool discardOutput = true;  // standard output to the null device (else inherited)
  bool collectErrors = true;  // error output into the reaper's buffer (else inherited)
  bool collectOutput = false; // standard output into that buffer too, interleaved as written
};
Result<std::shared_ptr<ChildProcess>> spawnChild(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const SpawnOptions& options = {});

// Released: still running, but left out of killAllChildren (a module that must outlive the launcher).
enum class ChildState { NotOurs, Running, Released, Ended };
ChildState childState(int pid);

// Signal 0 probe: success when the process exists. A child of ours that already ended fails
// with "os: process already finished" even if the system reused its id.
Result<void> probeProcess(int pid);
// SIGKILL to the process (and its process group when it is one of our children).
Result<void> killProcessId(int pid);

// From now on spawnChild() fails: the launcher is stopping, and a module started after the
// shutdown's kill would outlive it.
void stopStartingChildren();
// SIGKILL to every child (and its process group) that has not ended yet, except released ones.
void killAllChildren();
// Leaves a running child out of killAllChildren from now on (it is still reaped when it ends).
void releaseChild(int pid);
void allowStartingChildrenForTest();

} // namespace vantrel::launcher
