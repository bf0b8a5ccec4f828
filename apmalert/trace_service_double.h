#pragma once
// A trace service for tests: real HTTP on a free loopback port, answering like the local trace
// service (a JSON string holding the trace's JSON, or 404 "not found"). Traces can be added while
// it serves, so that a test can make a trace appear between two lookups. Header only.

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "json/writer.h"
#include "shared_constants.h"

namespace vantrel::apmalert::testing {

class TraceService {
 public:
  TraceService() {
    server_.Get(std::string(kTraceServicePath),
                [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard lock(mutex_);
                  ++requests_;
                  const auto found = traces_.find(request.get_header_value("Transaction-Id"));
                  if (found == traces_.end()) {
                    response.status = 404;
                    response.set_content("not found", "text/plain");
                    return;
                  }
                  std::string body;
                  json::JsonWriter::appendEscaped(body, found->second);
                  response.set_content(body, "application/json");
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~TraceService() {
    server_.stop();
    thread_.join();
  }
  TraceService(const TraceService&) = delete;
  TraceService& operator=(const TraceService&) = delete;

  void add(const std::string& id, std::string traceJson) {
    std::lock_guard lock(mutex_);
    traces_[id] = std::move(traceJson);
  }
  long requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(kTraceServicePath);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> traces_;
  long requests_ = 0;
};

} // namespace vantrel::apmalert::testing
