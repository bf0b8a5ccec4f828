/*
 * Wraps one ZooKeeper client handle and turns its callbacks into a queue of events. open() gives
 * the client the session's address; after that the client calls watcher() on its own thread, which
 * sets the connected flag and pushes an event for the owner to take with nextEvent(). The node
 * calls block on the server and return the library's codes, which the small functions at the end
 * sort into the cases a caller acts on.
 */
#include "zookeeper_session.h"

#include <zookeeper/zookeeper.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "os_error.h"

namespace vantrel::launcher {
namespace {

// The client library's own diagnostics go nowhere: the election logs what matters in the launcher
// log, and the library would repeat a line on standard error at every failed connection attempt.
void silenceClientLibrary() {
  static std::once_flag once;
  // The debug level is global to the process, so setting it once covers every session.
  std::call_once(once, [] { zoo_set_debug_level(static_cast<ZooLogLevel>(0)); });
}

} // namespace

Result<std::unique_ptr<ZooKeeperSession>> ZooKeeperSession::open(const std::string& endpoint,
                                                                 std::chrono::milliseconds sessionTimeout) {
  silenceClientLibrary();
  if (endpoint.empty()) return Error("no ZooKeeper endpoint is configured (zookeeper / endpoint)");
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<ZooKeeperSession> session(new ZooKeeperSession());
  // Cleared so that a stale value from an earlier call is not reported as the reason for a
  // failure.
  errno = 0;
  // The watcher may run before handle_ is assigned, so it must not use handle_; it touches only
  // the flag and the queue.
  session->handle_ = zookeeper_init(endpoint.c_str(), &ZooKeeperSession::watcher,
                                    static_cast<int>(sessionTimeout.count()), nullptr, session.get(), 0);
  if (session->handle_ == nullptr) {
    const int failure = errno != 0 ? errno : EINVAL;
    return Error("ZooKeeper client for " + endpoint + ": " + osErrorText(failure));
  }
  return session;
}

ZooKeeperSession::~ZooKeeperSession() {
  // Closed in the body, while the mutex and queue that a last watcher call may use still exist.
  if (handle_ != nullptr) zookeeper_close(handle_); // no watcher call after it returns
}

void ZooKeeperSession::watcher(zhandle_t* /*handle*/, int type, int state, const char* path, void* context) {
  auto* session = static_cast<ZooKeeperSession*>(context);
  if (session == nullptr) return;
  if (type == ZOO_SESSION_EVENT) {
    if (state == ZOO_CONNECTED_STATE || state == ZOO_READONLY_STATE) {
      // The flag is set before the push, so an owner that has just taken the event already sees
      // the matching connected().
      session->connected_.store(true);
      session->push({ZooEvent::Kind::Connected});
    } else if (state == ZOO_EXPIRED_SESSION_STATE) {
      session->connected_.store(false);
      session->push({ZooEvent::Kind::Expired});
    } else if (state == ZOO_AUTH_FAILED_STATE) {
      session->connected_.store(false);
      session->push({ZooEvent::Kind::AuthFailed});
    } else {
      session->connected_.store(false);
      session->push({ZooEvent::Kind::Disconnected});
    }
    return;
  }
  const std::string node = path != nullptr ? path : "";
  session->push(
      {type == ZOO_DELETED_EVENT ? ZooEvent::Kind::NodeDeleted : ZooEvent::Kind::NodeChanged, node});
}

void ZooKeeperSession::push(ZooEvent event) {
  {
    MutexLock lock(mutex_);
    events_.push_back(std::move(event));
  }
  arrived_.notify_one();
}

std::optional<ZooEvent> ZooKeeperSession::nextEvent(std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  // The predicate is tested before waiting, so an event already queued is returned even with a
  // zero wait.
  if (!arrived_.wait_for(lock.native(), wait, [&]() REQUIRES(mutex_) { return !events_.empty(); })) {
    return std::nullopt;
  }
  ZooEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::int64_t ZooKeeperSession::sessionId() const {
  const clientid_t* id = zoo_client_id(handle_);
  return id != nullptr ? id->client_id : 0;
}

int ZooKeeperSession::createEphemeral(const std::string& path, const std::string& data) {
  return zoo_create(handle_, path.c_str(), data.data(), static_cast<int>(data.size()), &ZOO_OPEN_ACL_UNSAFE,
                    ZOO_EPHEMERAL, nullptr, 0);
}

int ZooKeeperSession::watchExists(const std::string& path, bool& exists) {
  struct Stat stat {};
  // The 1 leaves a watch that reports to watcher(). It fires once, so the caller must ask again to
  // keep watching.
  const int rc = zoo_exists(handle_, path.c_str(), 1, &stat);
  exists = rc == ZOK;
  // A missing node is an answer, not an error. After any other failure exists is false too, so
  // check the code first.
  return rc == ZNONODE ? ZOK : rc;
}

int ZooKeeperSession::describe(const std::string& path, ZooNode& node) {
  node = ZooNode{};
  char buffer[1024];
  int length = sizeof buffer;
  struct Stat stat {};
  int rc = zoo_get(handle_, path.c_str(), 0, buffer, &length, &stat);
  if (rc == ZNONODE) return ZOK;
  if (rc != ZOK) return rc;
  node.exists = true;
  // The library sets the length to -1 for a node without data, which becomes an empty string.
  node.data.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  node.ephemeralOwner = stat.ephemeralOwner;
  struct ACL_vector acl {};
  rc = zoo_get_acl(handle_, path.c_str(), &acl, &stat);
  if (rc != ZOK) return rc;
  for (int i = 0; i < acl.count; ++i) {
    node.acl.push_back({acl.data[i].id.scheme, acl.data[i].id.id, acl.data[i].perms});
  }
  // The library allocated the entries; the strings were copied into node.acl above.
  deallocate_ACL_vector(&acl);
  return ZOK;
}

std::string zooErrorText(int code) {
  return zerror(code);
}

bool isNodeExists(int code) {
  return code == ZNODEEXISTS;
}
bool isNoNode(int code) {
  return code == ZNONODE;
}
bool isSessionOver(int code) {
  // Connection loss is left out because the client reconnects within the same session.
  return code == ZSESSIONEXPIRED || code == ZINVALIDSTATE || code == ZAUTHFAILED;
}

} // namespace vantrel::launcher
