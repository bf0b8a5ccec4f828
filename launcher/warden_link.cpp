/*
 * Turns a process table into one compact JSON message and publishes it on the module status
 * channel; the std::map keeps the paths sorted, so equal tables give equal text.
 */
#include "warden_link.h"

#include "json/writer.h"

namespace vantrel::launcher {

std::string wardenReport(std::string_view messageType, const std::map<std::string, int>& table) {
  std::string out;
  json::JsonWriter writer(out);
  writer.beginObject();
  writer.key("messageType");
  writer.string(messageType);
  writer.key("payload");
  writer.beginObject();
  for (const auto& [path, pid] : table) {
    writer.key(path);
    writer.integer(pid);
  }
  writer.endObject();
  writer.endObject();
  return out;
}

void sendtoWarden(LauncherContext& ctx, std::string_view messageType, const ProcessTable& table) {
  // Without a publish function the report is dropped silently.
  if (!ctx.bus.publish) return;
  (void)ctx.bus.publish(kModuleStatusChannel, wardenReport(messageType, table.entries()));
}

} // namespace vantrel::launcher
