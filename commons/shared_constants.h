#pragma once
// Values that more than one program must agree on, spelled exactly as the system defines them.
// Each program's own names live in its own constants header (apmfeed/constants.h,
// apmalert/alert_constants.h, launcher/launcher_constants.h).

#include <string>
#include <string_view>

namespace vantrel {

// The local Redis server that carries the bus. The modules always use this address; the
// launcher's "redis" option moves only the launcher's own server and connection.
inline constexpr std::string_view kBusHost = "127.0.0.1";
inline constexpr int kBusPort = 5005;

// The one value of the "crypto" option that turns the bus cipher off (exact, case-sensitive). The
// launcher passes it on to the modules it starts.
inline constexpr std::string_view kCryptoOffValue = "OPENBUS_482";

// Secure-bus channels between the AI engine, the alert module and the data module.
inline constexpr std::string_view REDIS_MARROW_OUTPUT_TOPIC = "Marrow_Output";
inline constexpr std::string_view APPLICATION_MONITORING_RELEASE_DATA_REDIS_TOPIC = "ReleaseData";

// The secure-bus channel on which the launcher reports its process table to the Warden.
inline constexpr std::string_view kModuleStatusChannel = "module_status";

// Where the launcher and the bus's model-file migration find the AI engine's models.
inline constexpr std::string_view kModelDirectory = "data/models";

// The local trace service, a program outside the system: the alert module asks it for traces and
// reads the worst-endpoint history key that it writes. Its stand-in serves the same address.
inline constexpr std::string_view kTraceServiceHost = "127.0.0.1";
inline constexpr int kTraceServicePort = 55005;
inline constexpr std::string_view kTraceServicePath = "/getTraces";
inline constexpr std::string_view kWorstHistoryKey = "historicalWorstEndpoints";

// "http://127.0.0.1:55005/getTraces".
inline std::string traceServiceUrl() {
  return "http://" + std::string(kTraceServiceHost) + ":" + std::to_string(kTraceServicePort) +
         std::string(kTraceServicePath);
}

} // namespace vantrel
