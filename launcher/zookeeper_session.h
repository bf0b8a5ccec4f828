#pragma once
// One ZooKeeper session over the multi-threaded C client, for the leader election.
//
// Threads: the client library runs two threads of its own, one for the connection and one that
// delivers events. The event thread calls the session's watcher, which only appends the event to
// the session's queue under the queue lock (taken by nobody for longer than a push or a pop). The
// owner (the election task) makes every synchronous call and takes the events; those calls may
// block up to about the session time-out while the connection is down. Destroying the session
// closes it on the server (its ephemeral nodes go at once) and ends the client's threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/mutex.h"

typedef struct _zhandle zhandle_t; // NOLINT(modernize-use-using): the C library's own name

namespace vantrel::launcher {

struct ZooEvent {
  enum class Kind {
    Connected,    // the session is (again) connected
    Disconnected, // the connection was lost; the client tries to get it back within the session
    Expired,      // the session is over: its ephemeral nodes are gone
    AuthFailed,   // the session is over
    NodeDeleted,  // a watched node was removed
    NodeChanged,  // a watched node was created or changed, or its watch was dropped
  };
  Kind kind;
  std::string path{}; // of the node events
};

// What the server holds under a path (the election reads the owner; tests read the rest).
struct ZooNode {
  bool exists = false;
  std::string data{};
  std::int64_t ephemeralOwner = 0; // the session that owns it, 0 for a persistent node
  struct Permission {
    std::string scheme, id;
    int perms = 0;
  };
  std::vector<Permission> acl{};
};

class ZooKeeperSession {
 public:
  // Starts connecting to `endpoint` ("host:port[,host:port...]"). Fails when the client cannot be
  // created at all (an endpoint that does not parse or resolve); reaching the server is reported by
  // events.
  static Result<std::unique_ptr<ZooKeeperSession>> open(const std::string& endpoint,
                                                        std::chrono::milliseconds sessionTimeout);
  ~ZooKeeperSession();
  ZooKeeperSession(const ZooKeeperSession&) = delete;
  ZooKeeperSession& operator=(const ZooKeeperSession&) = delete;

  // The next event, waiting up to `wait` for one.
  std::optional<ZooEvent> nextEvent(std::chrono::milliseconds wait) EXCLUDES(mutex_);
  bool connected() const { return connected_.load(); }
  std::int64_t sessionId() const;

  // Codes of the C library: 0 (ZOK) or a negative error; zooErrorText names them.
  // An ephemeral node with `data`, readable and writable by anyone (scheme world, id anyone, all
  // permissions).
  int createEphemeral(const std::string& path, const std::string& data);
  // Whether the node exists, leaving a watch on it: its removal, creation or change comes as an event.
  int watchExists(const std::string& path, bool& exists);
  // The node as the server holds it (no watch).
  int describe(const std::string& path, ZooNode& node);

 private:
  ZooKeeperSession() = default;
  static void watcher(zhandle_t* handle, int type, int state, const char* path, void* context);
  void push(ZooEvent event) EXCLUDES(mutex_);

  zhandle_t* handle_ = nullptr;
  std::atomic<bool> connected_{false};
  Mutex mutex_;
  std::condition_variable arrived_;
  std::deque<ZooEvent> events_ GUARDED_BY(mutex_);
};

// The library's text for a code ("connection loss", "node exists").
std::string zooErrorText(int code);
// Codes the election reacts to.
bool isNodeExists(int code);
bool isNoNode(int code);
bool isSessionOver(int code); // the session expired or was refused: a new one is needed

} // namespace vantrel::launcher
