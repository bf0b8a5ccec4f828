#include "warden_link.h"

#include "json_text.h"

namespace vantrel::launcher {

std::string wardenReport(std::string_view messageType, const std::map<std::string, int>& table) {
  std::string out = "{\"messageType\":" + json_text::quoteString(messageType) + ",\"payload\":{";
  bool first = true;
  for (const auto& [path, pid] : table) {
    if (!first) out += ',';
    first = false;
    out += json_text::quoteString(path);
    out += ':';
    out += std::to_string(pid);
  }
  return out + "}}";
}

void sendtoWarden(LauncherContext& ctx, std::string_view messageType, const ProcessTable& table) {
  if (!ctx.bus.publish) return;
  (void)ctx.bus.publish(kModuleStatusChannel, wardenReport(messageType, table.entries()));
}

} // namespace vantrel::launcher
