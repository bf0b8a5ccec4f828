/*
 * Each received message becomes one printed line and one update of the channel manager, both made
 * from the same decoded view, which the next decode overwrites.
 */
#include "marrow_listener.h"

#include "constants.h"
#include "marrow_output.h"
#include "raw_listeners.h"

namespace vantrel::apmfeed {

void serveMarrowOutput(MessageSource& source, ChannelManager& manager,
                       const std::function<void(std::string_view lines)>& print, logging::TaskLog& log,
                       std::stop_token stop) {
  MarrowOutputDecoder decoder;
  std::string line;
  runListener(
      {}, source, log,
      [&](std::string&& message) {
        manager.startThread();
        const MarrowOutput& decoded = decoder.decode(message);
        line.assign(console::kMarrowOutputReceived);
        appendMarrowOutputText(line, decoded);
        line += '\n';
        print(line);
        // The buffer is reused between messages; one huge message would otherwise keep its
        // capacity for good.
        if (line.capacity() > kRetainedBufferLimit) std::string().swap(line);
        manager.addMessage(decoded);
        return true;
      },
      std::move(stop));
}

} // namespace vantrel::apmfeed
