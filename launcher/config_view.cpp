/*
 * Turns configuration text into the launcher's view and puts a chosen API key back into
 * config.json. loadConfigView reads each file through loadInto, which hands the text to
 * decodeConfigView; that parses it and lets decodeView walk the sections with one Decoder, which
 * writes straight into the view and remembers the first mismatch. A value of the wrong type
 * therefore doesn't stop the rest of the document from arriving. writeApiKeyBack is separate: it
 * starts from the whole configuration, because the view lacks the keys it doesn't name.
 */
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
#include "os_error.h"
#include "util/ascii.h"

namespace vantrel::launcher {
namespace {

using Json = nlohmann::ordered_json;

// What a JSON value is, with its article, as mismatch messages name it.
std::string_view describe(const Json& value) {
  // The default branch stands for the signed, unsigned and floating number kinds; a discarded
  // value can't get here, since decodeConfigView returns before describing one.
  switch (value.type()) {
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::null:
      return "null";
    default:
      return "a number";
  }
}

// Collects the first type mismatch while decoding goes on. The members being decoded are kept as
// a path of view names, so that a mismatch names its key as "Osric_Code.GlimmerExporter.Mode".
struct Decoder {
  std::optional<Error> firstError;
  // Holds views of the names passed to each(), which have to outlive that call; decodeView passes
  // literals.
  std::vector<std::string_view> path;

  void mismatch(std::string_view found, std::string_view expected) {
    if (firstError) return;
    std::string key;
    for (const std::string_view name : path) {
      if (!key.empty()) key += '.';
      key += name;
    }
    firstError = Error(fmt::format("key \"{}\" holds {}, expected {}", key, found, expected));
  }
  // Calls `apply` for every member of `object` whose key matches `name` ignoring case, in order.
  void each(const Json& object, std::string_view name, const std::function<void(const Json&)>& apply) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
      // A null counts as absent: it neither changes the member nor reports a mismatch.
      if (!text::equalsIgnoreCase(key, name) || value.is_null()) continue;
      // The view's spelling goes on the path, not the document's, so "osric_code" is reported as
      // "Osric_Code".
      path.push_back(name);
      apply(value);
      path.pop_back();
    }
  }
  void string(const Json& object, std::string_view name, std::string& out) {
    each(object, name, [&](const Json& v) {
      if (v.is_string()) {
        out = v.get<std::string>();
      } else {
        mismatch(describe(v), "a string");
      }
    });
  }
  void flag(const Json& object, std::string_view name, bool& out) {
    each(object, name, [&](const Json& v) {
      if (v.is_boolean()) {
        out = v.get<bool>();
      } else {
        mismatch(describe(v), "a boolean");
      }
    });
  }
  void integer(const Json& object, std::string_view name, std::int64_t& out) {
    each(object, name, [&](const Json& v) {
      // True for signed and unsigned whole numbers only; 1.5 and even 1.0 parse as floating and
      // are mismatches.
      if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
      } else {
        mismatch(describe(v), "an integer");
      }
    });
  }
  // A nested object: `apply` runs on each matching member that is an object.
  void section(const Json& object, std::string_view name, const std::function<void(const Json&)>& apply) {
    // When two keys match, `apply` runs for both in document order, so plain members of the two
    // sections merge instead of the last section replacing the first.
    each(object, name, [&](const Json& v) {
      if (v.is_object()) {
        apply(v);
      } else {
        mismatch(describe(v), "an object");
      }
    });
  }
  // Replaces `out` instead of appending: each matching list clears it first, so the last one wins
  // whole. Elements keep their positions, because a null or any other non-object still adds a
  // default item; all but null also report a mismatch. Given [null, 1, {}], `out` ends up with
  // three items and the message says "a list with a number in it".
  template <typename T>
  void list(const Json& object, std::string_view name, std::vector<T>& out,
            const std::function<void(const Json&, T&)>& apply) {
    each(object, name, [&](const Json& v) {
      if (!v.is_array()) return mismatch(describe(v), "a list");
      out.clear();
      for (const auto& element : v) {
        T item{};
        if (element.is_object()) {
          apply(element, item);
        } else if (!element.is_null()) {
          mismatch(fmt::format("a list with {} in it", describe(element)), "a list of objects");
        }
        out.push_back(std::move(item));
      }
    });
  }
};

// Sections are visited in the order written here, so with several mismatches the one reported is
// the first in this order, not in the document. List elements add no index to the path: a bad
// RootCause in any group is reported as "Health_groups.RootCause".
void decodeView(Decoder& d, const Json& root, mainjason& view) {
  d.section(root, "General", [&](const Json& g) {
    d.string(g, "APIkey", view.General.APIkey);
    d.string(g, "Excluded_Internal_Ports", view.General.Excluded_Internal_Ports);
    d.string(g, "Excluded_External_Ports", view.General.Excluded_External_Ports);
    d.string(g, "Excluded_IPAdress", view.General.Excluded_IPAdress);
  });
  d.section(root, "AI_general",
            [&](const Json& a) { d.flag(a, "IsBuildModel", view.AI_general.IsBuildModel); });
  // T is spelled out because a lambda can't be matched against std::function while T is being
  // deduced.
  d.list<mainjason::HealthGroup>(
      root, "Health_groups", view.Health_groups, [&](const Json& g, mainjason::HealthGroup& group) {
        d.section(g, "RootCause", [&](const Json& r) { d.flag(r, "Enabled", group.RootCauseEnabled); });
      });
  d.section(root, "Osric_Code", [&](const Json& o) {
    d.section(o, "GlimmerExporter",
              [&](const Json& e) { d.integer(e, "Mode", view.Osric_Code.GlimmerExporterMode); });
    d.section(o, "Email_Notification_Exporter",
              [&](const Json& e) { d.string(e, "smtp_to_emailid", view.Osric_Code.smtp_to_emailid); });
  });
  d.section(root, "Networking", [&](const Json& n) {
    d.flag(n, "Enabled", view.Networking.Enabled);
    d.list<mainjason::SnmpDevice>(n, "SNMP_Enabled_devices", view.Networking.SNMP_Enabled_devices,
                                  [&](const Json& s, mainjason::SnmpDevice& dev) {
                                    d.string(s, "Device_Name", dev.Device_Name);
                                    d.string(s, "Device_Type", dev.Device_Type);
                                    d.string(s, "Device_IP", dev.Device_IP);
                                    d.string(s, "SNMP_Community", dev.SNMP_Community);
                                  });
  });
  d.section(root, "Monitoring_Alert_Threshold", [&](const Json& m) {
    // emplace starts from zeros, so even an empty section sets the optional, and a second matching
    // section replaces the first instead of merging with it.
    auto& t = view.Monitoring_Alert_Threshold.emplace();
    d.integer(m, "Cpu_percentage", t.Cpu_percentage);
    d.integer(m, "DiskUsage_percentage", t.DiskUsage_percentage);
    d.integer(m, "DiskUtilization_percentage", t.DiskUtilization_percentage);
    d.integer(m, "Memory_percentage", t.Memory_percentage);
    d.integer(m, "NetworkTrafficDownload_MB_per_sec", t.NetworkTrafficDownload_MB_per_sec);
    d.integer(m, "NetworkTrafficUpload_MB_per_sec", t.NetworkTrafficUpload_MB_per_sec);
  });
  d.section(root, "ComputerVision", [&](const Json& c) {
    d.flag(c, "IsBuildModel", view.ComputerVision.IsBuildModel);
    d.string(c, "NormalClassName", view.ComputerVision.NormalClassName);
    d.list<mainjason::ImageSource>(c, "ImageSources", view.ComputerVision.ImageSources,
                                   [&](const Json& s, mainjason::ImageSource& source) {
                                     d.string(s, "AssetID", source.AssetID);
                                     d.integer(s, "GroupID", source.GroupID);
                                   });
  });
  d.section(root, "zookeeper", [&](const Json& z) { d.string(z, "endpoint", view.zookeeper.endpoint); });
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
    console << "config Parsing " << fileName << ": " << decoded.error().message() << std::endl;
  }
}

} // namespace

Result<void> decodeConfigView(const std::string& text, mainjason& view) {
  // The last argument turns exceptions off: a syntax error gives a discarded value, and `view`
  // hasn't been touched yet.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) {
    // Let the stricter scanner name the offending place.
    auto checked = json_text::compactJson(text);
    // The fallback text covers input that this parser refuses but compactJson accepts, so the
    // caller gets an error either way.
    return checked ? Error("invalid JSON text") : checked.error();
  }
  if (!root.is_object()) return Error(fmt::format("the document is {}, expected an object", describe(root)));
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
  // find returns end() for a value that isn't an object, so it may come before the type check.
  auto general = master.find("General");
  if (!master.is_object() || general == master.end() || !general->is_object()) {
    return Error("config.json has no General object to hold the API key");
  }
  (*general)["APIkey"] = apiKey;
  // Numbers are written back as the double-precision values a generic decoding gives them.
  auto generic = json_text::decodeGeneric(master.dump());
  if (!generic) return generic.error();
  // The text is complete before the open below truncates the file, so an error returned up to here
  // leaves config.json as it was.
  std::string text = json::indentJson(json::encodeAny(*generic), " ");
  // The mode applies only when the file is created, and the process umask is taken off it.
  int fd = ::open("config/config.json", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return success(); // not written; the modules keep the key they had
  std::string_view rest = text;
  // write may take fewer bytes than asked, so the loop goes on with the remainder; an interrupted
  // call is repeated with the same bytes.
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
  // Loaded second, so where both files hold a plain member, the value from apm-config.json wins.
  if (edition.APM && edition.AppPM) loadInto("config/apm-config.json", view, console);
  if (debug) {
    console << "Config Parsed" << std::endl;
    ilog("Config Parsed", kInfo);
  }
  return view;
}

} // namespace vantrel::launcher
