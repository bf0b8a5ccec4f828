#include "leader_election.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "launcher_constants.h"
#include "launcher_log.h"
#include "zookeeper_session.h"

namespace vantrel::launcher {
namespace {

using std::chrono::milliseconds;

// How long one wait for an event lasts before the task looks at keep_alive again.
constexpr milliseconds kEventPoll{100};

class Election {
 public:
  Election(LauncherContext& ctx, const ElectionSettings& settings)
      : ctx_(ctx), settings_(settings), retry_(settings.firstRetry) {}

  void run() {
    while (alive()) {
      auto opened = ZooKeeperSession::open(settings_.endpoint, settings_.sessionTimeout);
      if (!opened) {
        stepDown("no ZooKeeper session");
        logChange(kError, opened.error().message() + "; leader election retries");
        pause(nextRetry());
        continue;
      }
      session_ = std::move(*opened);
      if (!awaitConnected()) {
        stepDown("ZooKeeper is not reachable");
        logChange(kError,
                  "ZooKeeper at " + settings_.endpoint + " is not reachable; leader election retries");
        session_.reset();
        pause(nextRetry());
        continue;
      }
      logChange(kInfo, "Connected to ZooKeeper at " + settings_.endpoint);
      retry_ = settings_.firstRetry;
      runSession();
      stepDown("the ZooKeeper session ended");
      session_.reset(); // closes it: a node we held goes at once
      if (alive()) {
        logChange(kInfo, "ZooKeeper session ended; reconnecting");
        pause(nextRetry());
      }
    }
    session_.reset();
  }

 private:
  enum class Step {
    Again,       // run the election again (once connected)
    Retry,       // the same, after a back-off pause
    SessionLost, // a new session is needed
  };

  void runSession() {
    while (alive()) {
      Step step = leaderElection();
      if (step == Step::SessionLost) return;
      if (step == Step::Retry) pause(nextRetry());
      if (!ensureConnected()) return;
    }
  }

  Step leaderElection() {
    const std::string path(kLeaderNode);
    const int created = session_->createEphemeral(path, std::string(kLeaderNodeData));
    bool ours = created == 0;
    if (isNodeExists(created)) {
      // After a reconnection the node may be our own, kept by the session that survived.
      ZooNode node;
      ours =
          session_->describe(path, node) == 0 && node.exists && node.ephemeralOwner == session_->sessionId();
    }
    if (ours) {
      ctx_.print("I am the leader");
      if (auto interrupted = quietFor(settings_.settle)) return afterInterruption(*interrupted);
      becomeMaster();
      return watchLeader(path);
    }
    if (isNodeExists(created)) {
      ctx_.print("Not the leader");
      auto interrupted = quietFor(settings_.settle);
      becomeSlave();
      if (interrupted && endsSession(*interrupted)) return Step::SessionLost;
      return watchLeader(path);
    }
    ctx_.print(fmt::format("Error occurred: {}", zooErrorText(created)));
    stepDown("the election failed: " + zooErrorText(created));
    return isSessionOver(created) ? Step::SessionLost : Step::Retry;
  }

  // Watches the leader's node, ours or another's, until it goes or the session has a problem. The
  // leader gives its role up on the first sign of trouble; a follower waits for its connection.
  Step watchLeader(const std::string& path) {
    while (alive()) {
      bool exists = false;
      if (int watched = session_->watchExists(path, exists); watched != 0) {
        ctx_.print(fmt::format("Failed to watch leader: {}", zooErrorText(watched)));
        stepDown("the leader node cannot be watched: " + zooErrorText(watched));
        return isSessionOver(watched) ? Step::SessionLost : Step::Retry;
      }
      if (!exists) { // gone before the watch was set: run for it now
        stepDown("the leader node is gone");
        ctx_.print("Leader has changed, retrying for leadership");
        return Step::Again;
      }
      for (bool rearm = false; alive() && !rearm;) {
        auto event = session_->nextEvent(kEventPoll);
        if (!event) continue;
        switch (event->kind) {
          case ZooEvent::Kind::NodeDeleted:
            if (event->path != path) break;
            stepDown("the leader node was removed");
            ctx_.print("Leader has changed, retrying for leadership");
            return Step::Again;
          case ZooEvent::Kind::Expired:
          case ZooEvent::Kind::AuthFailed:
            stepDown("the ZooKeeper session expired");
            return Step::SessionLost;
          case ZooEvent::Kind::Disconnected:
            if (role_ == Role::Master) {
              stepDown("the connection to ZooKeeper was lost");
              return Step::Again; // once connected again, the node tells whether it is still ours
            }
            if (!ensureConnected()) return Step::SessionLost;
            rearm = true;
            break;
          case ZooEvent::Kind::Connected:
          case ZooEvent::Kind::NodeChanged:
            rearm = true;
            break;
        }
      }
    }
    return Step::Again;
  }

  static bool endsSession(const ZooEvent& event) {
    return event.kind == ZooEvent::Kind::Expired || event.kind == ZooEvent::Kind::AuthFailed;
  }
  Step afterInterruption(const ZooEvent& event) {
    return endsSession(event) ? Step::SessionLost : Step::Again;
  }

  // Waits `duration`; the first event that touches the session or removes the leader node ends the
  // wait early and is returned.
  std::optional<ZooEvent> quietFor(milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (alive()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= milliseconds(0)) return std::nullopt;
      auto event = session_->nextEvent(std::min(left, kEventPoll));
      if (!event) continue;
      if (event->kind == ZooEvent::Kind::Disconnected || endsSession(*event) ||
          (event->kind == ZooEvent::Kind::NodeDeleted && event->path == kLeaderNode)) {
        return event;
      }
    }
    return std::nullopt;
  }

  // The first connection of a session: up to three session times (at least three seconds).
  bool awaitConnected() {
    return connectedWithin(std::max(3 * settings_.sessionTimeout, milliseconds(3000)));
  }
  // After a disconnection the client reconnects on its own while the session lives; a session that
  // does not come back within that time is given up.
  bool ensureConnected() {
    return connectedWithin(std::max(3 * settings_.sessionTimeout, milliseconds(3000)));
  }

  bool connectedWithin(milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (alive() && std::chrono::steady_clock::now() < deadline) {
      if (session_->connected()) return true;
      auto event = session_->nextEvent(kEventPoll);
      if (!event) continue;
      if (event->kind == ZooEvent::Kind::Connected) return true;
      if (endsSession(*event)) return false;
    }
    return alive() && session_->connected();
  }

  void becomeMaster() {
    role_ = Role::Master;
    store(kLeaderRole);
    ilog("Leader election: this installation is the leader", kInfo);
  }
  void becomeSlave() {
    if (role_ != Role::Slave) ilog("Leader election: another installation is the leader", kInfo);
    role_ = Role::Slave;
    store(kFollowerRole);
  }
  // Gives the leader role up at once; nothing to do for a follower.
  void stepDown(const std::string& why) {
    if (role_ != Role::Master) return;
    role_ = Role::Slave;
    store(kFollowerRole);
    ilog("Leader election: no longer the leader, " + why, kInfo);
  }
  void store(std::string_view role) {
    if (ctx_.bus.set) (void)ctx_.bus.set(kLeaderStatusKey, role);
  }

  // A failure that repeats is logged once, until something else happens.
  void logChange(std::string_view level, const std::string& line) {
    if (line == lastLogged_) return;
    lastLogged_ = line;
    ilog(line, level);
  }

  milliseconds nextRetry() {
    milliseconds now = retry_;
    retry_ = std::min(retry_ * 2, settings_.lastRetry);
    return now;
  }
  void pause(milliseconds duration) { ctx_.state.keep_alive.waitFor(duration); }
  bool alive() const { return ctx_.state.keep_alive.load(); }

  enum class Role { None, Master, Slave };

  LauncherContext& ctx_;
  const ElectionSettings settings_;
  milliseconds retry_;
  std::unique_ptr<ZooKeeperSession> session_;
  Role role_ = Role::None;
  std::string lastLogged_;
};

} // namespace

void zookeeper(LauncherContext& ctx, const ElectionSettings& settings) {
  Election(ctx, settings).run();
}

} // namespace vantrel::launcher
