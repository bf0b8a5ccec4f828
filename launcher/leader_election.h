#pragma once
// Leader election among the installations that share one ZooKeeper ensemble (the AppPM editions
// without LOCAL_ONLY). The leader holds the ephemeral node "/myapp_leader" (data "data", readable
// and writable by anyone); each launcher stores its role, "master" or "slave", under
// "Leader_Status" on the secure bus for the modules of its host.
//
// A launcher is "master" only while its session is connected and holds the node. As soon as the
// connection drops, the session expires or the node goes, it stores "slave": the server expires a
// silent session after the session time, and the client notices the silence earlier (after two
// thirds of it), so a leader that loses touch steps down before another can take the node. It then
// reconnects with back-off and runs the election again; errors of the election and of the watch
// are retried the same way, never ending the election.
//
// Threads: one task [leaderElection] runs `zookeeper` until keep_alive turns false; the client
// library's own threads only feed the session's event queue (zookeeper_session.h). Role changes
// are written through ctx.bus.set from that task alone.

#include <chrono>
#include <string>

#include "launcher_context.h"

namespace vantrel::launcher {

struct ElectionSettings {
  std::string endpoint; // zookeeper / endpoint
  std::chrono::milliseconds sessionTimeout{1000};
  std::chrono::milliseconds settle{1000};     // after winning or losing, before storing the role
  std::chrono::milliseconds firstRetry{200};  // back-off after a lost session or a failure,
  std::chrono::milliseconds lastRetry{10000}; // doubling up to this
};

// The election task body: returns once keep_alive is false (closing its session, so a follower
// takes over at once).
void zookeeper(LauncherContext& ctx, const ElectionSettings& settings);

} // namespace vantrel::launcher
