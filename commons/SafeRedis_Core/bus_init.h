#pragma once
// Start-up of the secure bus. Called once on the main thread, after options::setCommandLine and
// before any other thread starts and before any other bus operation.

#include "util/error.h"

namespace vantrel::safe_redis {

// Module variant (apmfeed, apmalert): parses the command line (an option error prints the option
// list and ends the process with status 2, "-h" with status 0), finds the MAC string and the API
// key and sets the device-bound bus key. Fails, with a message that names the cause and never the
// key, when config.json cannot be opened at any location, has no "General" object or no API key,
// the network interfaces cannot be listed, or the derived key is empty while encryption is on.
Result<void> Intialization();

// Launcher variant: the same with the launcher's config.json locations (the Glimmer edition's when
// `glimmer`), then the one-time model-file migration (messages on standard output), and the
// API-key-only bus key.
Result<void> Intialization(bool glimmer);

} // namespace vantrel::safe_redis
