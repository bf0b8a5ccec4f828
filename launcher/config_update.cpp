/*
 * Changes single members of JSON files on disk and uses that to carry environment variables into
 * the two configuration files. An update splits the document into raw member texts, decodes just
 * the object that holds the key, converts and stores the new value, then encodes back outwards and
 * replaces the file. Any error before the final rename leaves the old file in place.
 * updateConfigJson() first reads all variables and then applies one update after another, each
 * starting from the file the previous one left, so a failed update is logged without stopping the
 * rest.
 */
#include "config_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "json/any.h"
#include "json/indent.h"
#include "json_text.h"
#include "launcher_log.h"
#include "os_error.h"
#include "util/ascii.h"
#include "util/parse_text.h"
#include "util/quote.h"

namespace vantrel::launcher {
namespace {

// Binary mode keeps the bytes unchanged. An empty file sets the fail bit on the string stream, not
// on the input, so it yields an empty text rather than an error.
Result<std::string> readWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return osError("open", fileName, errno);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return osError("read", fileName, errno);
  return text.str();
}

// Converts `value` to the named type and stores it under `key` of the generic object.
Result<void> setConverted(nlohmann::json& object, const std::string& key, const nlohmann::json& value,
                          std::string_view valueType) {
  // Each branch assigns only after its checks pass, so a failed conversion leaves the object as it
  // was. Text is accepted for numbers and booleans because environment values arrive as text:
  // "250" as "int" is stored as the number 250. A key that does not exist yet is added.
  if (valueType == "int") {
    if (value.is_string()) {
      const auto& given = value.get_ref<const std::string&>();
      const auto parsed = text::parseInt64(given);
      if (!parsed)
        return Error::wrap("value is not of type int. Err: ", text::invalidValue("integer", given, key));
      object[key] = *parsed;
    } else if (value.is_number_integer()) {
      object[key] = value;
    } else {
      return Error("value is not of type int");
    }
  } else if (valueType == "str") {
    // No conversion in this direction: a number or boolean is refused, not turned into text.
    if (!value.is_string()) return Error("value is not of type string");
    object[key] = value;
  } else if (valueType == "bool") {
    if (value.is_boolean()) {
      object[key] = value;
    } else if (value.is_string()) {
      const auto& given = value.get_ref<const std::string&>();
      const auto parsed = text::parseBool(given);
      if (!parsed)
        return Error::wrap("value is not of type bool. Err: ", text::invalidValue("boolean", given, key));
      object[key] = *parsed;
    } else {
      return Error("value is not of type bool");
    }
  } else if (valueType == "double") {
    if (value.is_string()) {
      const auto& given = value.get_ref<const std::string&>();
      const auto parsed = text::parseDouble(given);
      if (!parsed)
        return Error::wrap("value is not of type double. Err: ", text::invalidValue("number", given, key));
      // A JSON number without a fraction or exponent counts as an integer, so 3 is refused below
      // while 3.0 passes.
      object[key] = *parsed;
    } else if (value.is_number_float()) {
      object[key] = value.get<double>();
    } else {
      return Error("value is not of type double");
    }
  } else {
    return Error(fmt::format("unsupported valueType: {}", valueType));
  }
  return success();
}

// Writes the document to "<file>.tmp" (sorted keys, two-space indent, trailing line break) and
// renames it over the file.
Result<void> replaceFile(const std::string& fileName, const json_text::RawObject& document) {
  // The whole text is built before any file is opened, so an encoding failure leaves no temporary
  // file.
  auto compact = json_text::encodeRawObject(document);
  if (!compact) return Error::wrap("failed to encode JSON: ", compact.error());
  std::string text = json::indentJson(*compact, "  ") + "\n";

  // The temporary file sits beside its target, which keeps both on one file system as rename()
  // needs. Truncation on opening discards what an earlier failed attempt left there.
  const std::string temp = fileName + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::wrap("failed to create temp file: ", osError("open", temp, errno));
  // write() may take only part of the text: if 60 of 100 bytes go out, the next round sends the
  // remaining 40.
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // The error is built before close(), which could overwrite errno.
      auto error = osError("write", temp, errno);
      ::close(fd);
      return Error::wrap("failed to encode JSON: ", error);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only on close, so this is checked before the rename
  // puts the new text in place.
  if (::close(fd) != 0) return Error::wrap("failed to encode JSON: ", osError("close", temp, errno));
  if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
    return Error::wrap("failed to replace file: ",
                       Error(fmt::format("rename {} {}: {}", temp, fileName, osErrorText(errno))));
  }
  return success();
}

// Only the top level is split; the members stay JSON text, so sections that are not being changed
// are never decoded into generic values.
Result<json_text::RawObject> readDocument(const std::string& fileName) {
  auto text = readWholeFile(fileName);
  if (!text) return Error::wrap("failed to open file: ", text.error());
  auto document = json_text::splitRawObject(*text);
  if (!document) return Error::wrap("failed to decode JSON: ", document.error());
  return document;
}

} // namespace

// The outer key must exist already, while the inner key may be new and is then added to the
// section.
Result<void> UpdateNestedJSONFile(const std::string& fileName, const std::string& outerKey,
                                  const std::string& innerKey, const nlohmann::json& newValue,
                                  std::string_view valueType) {
  auto document = readDocument(fileName);
  if (!document) return document.error();
  auto outer = document->find(outerKey);
  if (outer == document->end()) return Error(fmt::format("key '{}' not found", outerKey));
  auto section = json_text::decodeGeneric(outer->second);
  // Two failures meet here: text that does not decode, and a value such as 5 or [1] that decodes
  // but has no members to set.
  if (!section || !section->is_object()) {
    return Error::wrap("failed to decode nested JSON: ",
                       section ? Error("the member is not a JSON object") : section.error());
  }
  if (auto set = setConverted(*section, innerKey, newValue, valueType); !set) return set;
  outer->second = json::encodeAny(*section);
  return replaceFile(fileName, *document);
}

// Works one level deeper: the outer and inner keys must both exist, and only the innermost may be
// new. Siblings at both upper levels keep their raw text.
Result<void> UpdateDeeperNestedJSONFile(const std::string& fileName, const std::string& outerKey,
                                        const std::string& innerKey, const std::string& innermostKey,
                                        const nlohmann::json& newValue, std::string_view valueType) {
  auto document = readDocument(fileName);
  if (!document) return document.error();
  auto outer = document->find(outerKey);
  if (outer == document->end()) return Error(fmt::format("key '{}' not found", outerKey));
  auto outerMembers = json_text::splitRawObject(outer->second);
  if (!outerMembers) return Error::wrap("failed to decode outer JSON: ", outerMembers.error());
  auto inner = outerMembers->find(innerKey);
  if (inner == outerMembers->end()) {
    return Error(fmt::format("key '{}' not found under '{}'", innerKey, outerKey));
  }
  auto section = json_text::decodeGeneric(inner->second);
  if (!section || !section->is_object()) {
    return Error::wrap("failed to decode inner JSON: ",
                       section ? Error("the member is not a JSON object") : section.error());
  }
  if (auto set = setConverted(*section, innermostKey, newValue, valueType); !set) return set;
  inner->second = json::encodeAny(*section);
  // Rebuilt from the inside out: the inner text is already in place, so the outer object can be
  // encoded and then stored in the document.
  auto outerText = json_text::encodeRawObject(*outerMembers);
  if (!outerText) return Error::wrap("failed to encode updated outer map: ", outerText.error());
  outer->second = *outerText;
  return replaceFile(fileName, *document);
}

Result<std::string> GetEnvAsString(const std::string& name) {
  const char* value = std::getenv(name.c_str()); // NOLINT(concurrency-mt-unsafe): main flow, before tasks
  if (value == nullptr) return Error("environment variable not found: " + name);
  // Copied, because a later change of the environment may invalidate the pointer from getenv().
  return std::string(value);
}

Result<std::int64_t> ConvertMinutesToSeconds(const nlohmann::json& value) {
  std::int64_t minutes = 0;
  if (value.is_null()) return Error("nil value");
  // Tested before the general integer case, which is also true for unsigned values; those above
  // the signed maximum must be refused before the cast.
  if (value.is_number_unsigned()) {
    auto raw = value.get<std::uint64_t>();
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Error(fmt::format("overflow converting minutes ({}) to seconds", raw));
    }
    minutes = static_cast<std::int64_t>(raw);
  } else if (value.is_number_integer()) {
    minutes = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    double raw = value.get<double>();
    // Written as a negation so that NaN, for which both comparisons are false, is refused too. The
    // bounds lie just inside the 64-bit range, which keeps the cast below defined.
    if (!(raw > -9.2e18 && raw < 9.2e18))
      return Error(fmt::format("overflow converting minutes ({}) to seconds", raw));
    // 2.9 becomes 2, and 0.5 becomes 0, which the check for values below 1 then refuses.
    minutes = static_cast<std::int64_t>(raw);
  } else if (value.is_string()) {
    const auto& given = value.get_ref<const std::string&>();
    const auto parsed = text::parseInt64(given);
    if (!parsed) return Error(fmt::format("invalid string value {}: not a whole number", text::quote(given)));
    minutes = *parsed;
  } else {
    return Error(fmt::format("unsupported type: {}", value.type_name()));
  }
  if (minutes < 1) return Error(fmt::format("invalid (non-positive) minute value: {}", minutes));
  // Dividing the limit avoids overflowing in the check itself. The largest accepted value is
  // 153722867280912930, whose product 9223372036854775800 still fits.
  if (minutes > std::numeric_limits<std::int64_t>::max() / 60) {
    return Error(fmt::format("overflow converting minutes ({}) to seconds", minutes));
  }
  return minutes * 60;
}

namespace {

struct Override {
  const char* variable;
  const char* fallback; // text used when the variable is absent, as shown in the log line
};

} // namespace

void updateConfigJson() {
  const std::string config = "config/config.json";
  const std::string apmConfig = "config/apm-config.json";

  // `present` lets a caller tell a variable that was set to the fallback text from one that is
  // absent, since both return the same string.
  auto read = [](const Override& o, bool* present = nullptr) {
    auto value = GetEnvAsString(o.variable);
    if (present != nullptr) *present = value.ok();
    if (value) return *value;
    ilog(fmt::format("Unable to find environment variable. Error ({}) Falling back to default setting {}",
                     value.error().message(), o.fallback),
         kInfoLower);
    return std::string(o.fallback);
  };

  // Read in this order (it is the order of the log lines for absent variables).
  bool modePresent = false;
  std::string enableOnAlert = read({"VANTREL_AM_ENABLE_ON_ALERT", "false"}, &modePresent);
  std::string captureMinutes = read({"VANTREL_AM_ALERT_DATA_CAPTURE_DURATION_MINUTES", "0"});
  std::string trainingRows = read({"VANTREL_AM_TRAINING_ROWS", "100"});
  std::string isBuildModel = read({"VANTREL_AM_IS_BUILD_MODEL", "false"});
  std::string observationWindow = read({"VANTREL_AM_OBSERVATION_WINDOW_MINUTES", "5"});
  std::string transactionBaseUrl = read({"VANTREL_AM_EMAIL_TRANSACTION_BASE_URL", ""});
  std::string emailHost = read({"VANTREL_AM_EMAIL_HOST", ""});
  std::string emailPort = read({"VANTREL_AM_EMAIL_PORT", ""});
  std::string emailUsername = read({"VANTREL_AM_EMAIL_USERNAME", ""});
  std::string emailPassword = read({"VANTREL_AM_EMAIL_PASSWORD", ""});
  std::string emailFrom = read({"VANTREL_AM_EMAIL_FROM", ""});
  std::string emailTo = read({"VANTREL_AM_EMAIL_TO", ""});

  auto emailRow = [&](const std::string& key, const std::string& value, std::string_view type) {
    auto r =
        UpdateDeeperNestedJSONFile(config, "Osric_Code", "Email_Notification_Exporter", key, value, type);
    if (!r) ilog("Unable to update config. " + key + " Err: " + r.error().message(), kInfoLower);
  };
  auto logRow = [](const Result<void>& r) {
    if (!r) ilog("Unable to update config. Err: " + r.error().message(), kInfoLower);
  };

  emailRow("smtp_from_emailid", emailFrom, "str");
  emailRow("smtp_host", emailHost, "str");
  emailRow("smtp_password", emailPassword, "str");
  emailRow("smtp_port", emailPort, "int");
  emailRow("smtp_to_email_list", emailTo, "str");
  emailRow("smtp_username", emailUsername, "str");
  // A capture duration that is no whole positive number of minutes leaves Max_Secs alone.
  if (auto seconds = ConvertMinutesToSeconds(captureMinutes)) {
    logRow(UpdateDeeperNestedJSONFile(config, "Osric_Code", "Mode_Storage", "Max_Secs", *seconds, "int"));
  }
  // The file's own Mode survives when the variable is absent. When it is set, any text other than
  // "true" in some letter case, "1" or "yes" included, stores 0.
  if (modePresent) {
    int mode = text::equalsIgnoreCase(enableOnAlert, "true") ? 1 : 0;
    logRow(UpdateNestedJSONFile(config, "Osric_Code", "Mode", mode, "int"));
  }
  // Unlike Mode, this and the rows below are written even when their variables are absent: the
  // fallback, here 100 rows, then replaces what the file held.
  logRow(UpdateNestedJSONFile(config, "AI_Alg2", "TrainingRows", trainingRows, "int"));
  logRow(UpdateNestedJSONFile(config, "AI_Alg2", "IsBuildModel", isBuildModel, "bool"));
  logRow(UpdateNestedJSONFile(apmConfig, "http", "transaction_endpoint", transactionBaseUrl, "str"));
  logRow(UpdateNestedJSONFile(apmConfig, "alert", "wait_time", observationWindow, "int"));
}

} // namespace vantrel::launcher
