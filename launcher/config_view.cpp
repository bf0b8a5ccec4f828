#include "config_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "json/any.h"
#include "json/indent.h"
#include "json_text.h"
#include "launcher_log.h"
#include "parse_text.h"

namespace vantrel::launcher {
namespace {

using Json = nlohmann::ordered_json;

// Collects the first type mismatch while decoding goes on.
struct Decoder {
  std::optional<Error> firstError;

  void mismatch(const Json& value, std::string_view field, std::string_view type) {
    if (!firstError) {
      firstError = Error(fmt::format("json: cannot unmarshal {} into Go struct field {} of type {}",
                                     value.is_number() ? "number" : value.type_name(), field, type));
    }
  }
  // Calls `apply` for every member of `object` whose key matches `name` ignoring case, in order.
  void each(const Json& object, std::string_view name, const std::function<void(const Json&)>& apply) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
      if (equalsIgnoreCaseAscii(key, name) && !value.is_null()) apply(value);
    }
  }
  void text(const Json& object, std::string_view name, std::string& out, std::string_view field) {
    each(object, name, [&](const Json& v) {
      if (v.is_string()) {
        out = v.get<std::string>();
      } else {
        mismatch(v, field, "string");
      }
    });
  }
  void flag(const Json& object, std::string_view name, bool& out, std::string_view field) {
    each(object, name, [&](const Json& v) {
      if (v.is_boolean()) {
        out = v.get<bool>();
      } else {
        mismatch(v, field, "bool");
      }
    });
  }
  void integer(const Json& object, std::string_view name, std::int64_t& out, std::string_view field) {
    each(object, name, [&](const Json& v) {
      if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
      } else {
        mismatch(v, field, "int");
      }
    });
  }
  // A nested object: `apply` runs on each matching member that is an object.
  void section(const Json& object, std::string_view name, std::string_view field,
               const std::function<void(const Json&)>& apply) {
    each(object, name, [&](const Json& v) {
      if (v.is_object()) {
        apply(v);
      } else {
        mismatch(v, field, "struct");
      }
    });
  }
  template <typename T>
  void list(const Json& object, std::string_view name, std::vector<T>& out, std::string_view field,
            const std::function<void(const Json&, T&)>& apply) {
    each(object, name, [&](const Json& v) {
      if (!v.is_array()) return mismatch(v, field, "slice");
      out.clear();
      for (const auto& element : v) {
        T item{};
        if (element.is_object()) {
          apply(element, item);
        } else if (!element.is_null()) {
          mismatch(element, field, "struct");
        }
        out.push_back(std::move(item));
      }
    });
  }
};

void decodeView(Decoder& d, const Json& root, mainjason& view) {
  d.section(root, "General", "mainjason.General", [&](const Json& g) {
    d.text(g, "APIkey", view.General.APIkey, "General.APIkey");
    d.text(g, "Excluded_Internal_Ports", view.General.Excluded_Internal_Ports,
           "General.Excluded_Internal_Ports");
    d.text(g, "Excluded_External_Ports", view.General.Excluded_External_Ports,
           "General.Excluded_External_Ports");
    d.text(g, "Excluded_IPAdress", view.General.Excluded_IPAdress, "General.Excluded_IPAdress");
  });
  d.section(root, "AI_general", "mainjason.AI_general", [&](const Json& a) {
    d.flag(a, "IsBuildModel", view.AI_general.IsBuildModel, "AI_general.IsBuildModel");
  });
  d.list<mainjason::HealthGroup>(root, "Health_groups", view.Health_groups, "mainjason.Health_groups",
                                 [&](const Json& g, mainjason::HealthGroup& group) {
                                   d.section(g, "RootCause", "Health_groups.RootCause", [&](const Json& r) {
                                     d.flag(r, "Enabled", group.RootCauseEnabled, "RootCause.Enabled");
                                   });
                                 });
  d.section(root, "Osric_Code", "mainjason.Osric_Code", [&](const Json& o) {
    d.section(o, "GlimmerExporter", "Osric_Code.GlimmerExporter", [&](const Json& e) {
      d.integer(e, "Mode", view.Osric_Code.GlimmerExporterMode, "GlimmerExporter.Mode");
    });
    d.section(o, "Email_Notification_Exporter", "Osric_Code.Email_Notification_Exporter", [&](const Json& e) {
      d.text(e, "smtp_to_emailid", view.Osric_Code.smtp_to_emailid,
             "Email_Notification_Exporter.smtp_to_emailid");
    });
  });
  d.section(root, "Networking", "mainjason.Networking", [&](const Json& n) {
    d.flag(n, "Enabled", view.Networking.Enabled, "Networking.Enabled");
    d.list<mainjason::SnmpDevice>(
        n, "SNMP_Enabled_devices", view.Networking.SNMP_Enabled_devices, "Networking.SNMP_Enabled_devices",
        [&](const Json& s, mainjason::SnmpDevice& dev) {
          d.text(s, "Device_Name", dev.Device_Name, "SNMP_Enabled_devices.Device_Name");
          d.text(s, "Device_Type", dev.Device_Type, "SNMP_Enabled_devices.Device_Type");
          d.text(s, "Device_IP", dev.Device_IP, "SNMP_Enabled_devices.Device_IP");
          d.text(s, "SNMP_Community", dev.SNMP_Community, "SNMP_Enabled_devices.SNMP_Community");
        });
  });
  d.section(root, "Monitoring_Alert_Threshold", "mainjason.Monitoring_Alert_Threshold", [&](const Json& m) {
    auto& t = view.Monitoring_Alert_Threshold.emplace();
    d.integer(m, "Cpu_percentage", t.Cpu_percentage, "Monitoring_Alert_Threshold.Cpu_percentage");
    d.integer(m, "DiskUsage_percentage", t.DiskUsage_percentage,
              "Monitoring_Alert_Threshold.DiskUsage_percentage");
    d.integer(m, "DiskUtilization_percentage", t.DiskUtilization_percentage,
              "Monitoring_Alert_Threshold.DiskUtilization_percentage");
    d.integer(m, "Memory_percentage", t.Memory_percentage, "Monitoring_Alert_Threshold.Memory_percentage");
    d.integer(m, "NetworkTrafficDownload_MB_per_sec", t.NetworkTrafficDownload_MB_per_sec,
              "Monitoring_Alert_Threshold.NetworkTrafficDownload_MB_per_sec");
    d.integer(m, "NetworkTrafficUpload_MB_per_sec", t.NetworkTrafficUpload_MB_per_sec,
              "Monitoring_Alert_Threshold.NetworkTrafficUpload_MB_per_sec");
  });
  d.section(root, "ComputerVision", "mainjason.ComputerVision", [&](const Json& c) {
    d.flag(c, "IsBuildModel", view.ComputerVision.IsBuildModel, "ComputerVision.IsBuildModel");
    d.text(c, "NormalClassName", view.ComputerVision.NormalClassName, "ComputerVision.NormalClassName");
    d.list<mainjason::ImageSource>(c, "ImageSources", view.ComputerVision.ImageSources,
                                   "ComputerVision.ImageSources",
                                   [&](const Json& s, mainjason::ImageSource& source) {
                                     d.text(s, "AssetID", source.AssetID, "ImageSources.AssetID");
                                     d.integer(s, "GroupID", source.GroupID, "ImageSources.GroupID");
                                   });
  });
  d.section(root, "zookeeper", "mainjason.zookeeper",
            [&](const Json& z) { d.text(z, "endpoint", view.zookeeper.endpoint, "zookeeper.endpoint"); });
}

// Reads one file into the view with the two console messages of a failed read or parse.
void loadInto(const std::string& fileName, mainjason& view, std::ostream& console) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    console << "config reading " << osError("open", fileName, errno).message() << std::endl;
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (auto decoded = decodeConfigView(text.str(), view); !decoded) {
    console << "config Parsing " << decoded.error().message() << std::endl;
  }
}

} // namespace

Result<void> decodeConfigView(const std::string& text, mainjason& view) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    // Let the stricter scanner name the offending place.
    auto checked = json_text::compactJson(text);
    return checked ? Error("invalid JSON text") : checked.error();
  }
  if (!root.is_object()) {
    return Error(
        fmt::format("json: cannot unmarshal {} into Go value of type main.mainjason", root.type_name()));
  }
  Decoder decoder;
  decodeView(decoder, root, view);
  if (decoder.firstError) return *decoder.firstError;
  return success();
}

std::string resolveApiKey(const std::string& current, const std::string& fromEnvironment,
                          const std::string& fromOption) {
  if (!fromEnvironment.empty()) return fromEnvironment;
  if (!fromOption.empty()) return fromOption;
  return current;
}

Result<void> writeApiKeyBack(nlohmann::json master, const std::string& apiKey) {
  auto general = master.find("General");
  if (!master.is_object() || general == master.end() || !general->is_object()) {
    return Error("config.json has no General object to hold the API key");
  }
  (*general)["APIkey"] = apiKey;
  // Numbers are written back as the double-precision values a generic decoding gives them.
  auto generic = json_text::decodeGeneric(master.dump());
  if (!generic) return generic.error();
  std::string text = json::indentJson(json::encodeAny(*generic), " ");
  int fd = ::open("config/config.json", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return success(); // not written; the modules keep the key they had
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
  return success();
}

mainjason loadConfigView(const Edition& edition, bool debug, std::ostream& console) {
  mainjason view;
  loadInto("config/config.json", view, console);
  if (edition.APM && edition.AppPM) loadInto("config/apm-config.json", view, console);
  if (debug) {
    console << "Config Parsed" << std::endl;
    ilog("Config Parsed", kInfo);
  }
  return view;
}

} // namespace vantrel::launcher
