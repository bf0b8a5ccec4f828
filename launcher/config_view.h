#pragma once
// The launcher's own view of config.json (and the zookeeper section of apm-config.json), and the
// resolution of the device API key.
//
// Member names match JSON keys without regard to letter case; when a document holds several keys
// that match one member, the last one wins; unknown keys are ignored. Decoding a second document
// into the same view changes only the members that document holds. Built on the main flow before
// any task starts and read-only afterwards.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "edition.h"
#include "util/error.h"

namespace vantrel::launcher {

// Monitoring_Alert_Threshold (optional section of config.json).
struct AlertThresholds {
  std::int64_t Cpu_percentage = 0, DiskUsage_percentage = 0, DiskUtilization_percentage = 0,
               Memory_percentage = 0, NetworkTrafficDownload_MB_per_sec = 0,
               NetworkTrafficUpload_MB_per_sec = 0;
};

struct mainjason {
  struct GeneralSection {
    std::string APIkey;
    std::string Excluded_Internal_Ports;
    std::string Excluded_External_Ports;
    std::string Excluded_IPAdress;
  } General;
  struct AiGeneralSection {
    bool IsBuildModel = false;
  } AI_general;
  struct HealthGroup {
    bool RootCauseEnabled = false; // RootCause / Enabled
  };
  std::vector<HealthGroup> Health_groups;
  struct OsricCodeSection {
    std::int64_t GlimmerExporterMode = 0; // GlimmerExporter / Mode
    std::string smtp_to_emailid;          // Email_Notification_Exporter / smtp_to_emailid
  } Osric_Code;
  struct SnmpDevice {
    std::string Device_Name, Device_Type, Device_IP, SNMP_Community;
  };
  struct NetworkingSection {
    bool Enabled = false;
    std::vector<SnmpDevice> SNMP_Enabled_devices;
  } Networking;
  std::optional<AlertThresholds> Monitoring_Alert_Threshold;
  struct ImageSource {
    std::string AssetID;
    std::int64_t GroupID = 0;
  };
  struct ComputerVisionSection {
    bool IsBuildModel = false;
    std::string NormalClassName;
    std::vector<ImageSource> ImageSources;
  } ComputerVision;
  struct ZookeeperSection {
    std::string endpoint;
  } zookeeper;
};

// Decodes `text` into `view`. Members decoded before a type mismatch stay set; the first mismatch
// (or a syntax error, which sets nothing) is returned.
Result<void> decodeConfigView(const std::string& text, mainjason& view);

// The API key the launcher passes on: the environment's VANX_API_KEY when not empty, otherwise
// the VANX_API_KEY option when not empty, otherwise `current`.
std::string resolveApiKey(const std::string& current, const std::string& fromEnvironment,
                          const std::string& fromOption);

// Writes config/config.json from the whole configuration `master` with General / APIkey set to
// `apiKey`: keys sorted at every level, one space of indent, mode 0644 when created, no trailing
// line break. A configuration without a General object is an error; a write failure is ignored.
Result<void> writeApiKeyBack(nlohmann::json master, const std::string& apiKey);

// Steps of readJson that need no bus: loads config.json (and apm-config.json in the AppPM
// editions) into a fresh view, printing "config reading"/"config Parsing" problems to `console`.
mainjason loadConfigView(const Edition& edition, bool debug, std::ostream& console);

} // namespace vantrel::launcher
