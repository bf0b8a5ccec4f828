/*
 * Reads a JSON message of groups, channels and values into a nested map, and flattens such a map
 * into records that keep only the real value. A null at any level counts as empty, but the first
 * wrong type fails the whole message, so callers never get a partial map.
 */
#include "marrow_message.h"

#include <nlohmann/json.hpp>

#include "util/ascii.h"

namespace vantrel::apmalert {
namespace {

using Json = nlohmann::json;

const char* typeName(const Json& value) {
  return value.type_name();
}

// A text given for R reads, for example, "cannot read string as number at group.channel.R".
Error wrongType(std::string_view where, const Json& value, std::string_view expected) {
  return Error(std::string("cannot read ") + typeName(value) + " as " + std::string(expected) + " at " +
               std::string(where));
}

Result<ChannelDataStruct> decodeValues(const Json& values, const std::string& where) {
  ChannelDataStruct data;
  if (values.is_null()) return data;
  if (!values.is_object()) return wrongType(where, values, "channel values object");
  for (const auto& [key, value] : values.items()) {
    // Keys match without regard to case and others are skipped. The parser keeps keys sorted, so
    // if both "R" and "r" occur, "r" comes later and wins.
    double* field = nullptr;
    if (text::equalsIgnoreCase(key, "L")) {
      field = &data.LowerValue;
    } else if (text::equalsIgnoreCase(key, "R")) {
      field = &data.RealValue;
    } else if (text::equalsIgnoreCase(key, "U")) {
      field = &data.UpperValue;
    } else {
      continue;
    }
    if (value.is_null()) continue;
    if (!value.is_number()) return wrongType(where + "." + key, value, "number");
    *field = value.get<double>();
  }
  return data;
}

} // namespace

Result<ChannelDataMap> parseStringToChannelStruct(std::string_view payload) {
  if (payload.empty()) return Error("Empty data");
  Json document;
  try {
    document = Json::parse(payload);
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
  ChannelDataMap message;
  if (document.is_null()) return message;
  if (!document.is_object()) return wrongType("top level", document, "object of groups");
  for (const auto& [group, channels] : document.items()) {
    // Creates the group before the null check, so a null group still appears in the result,
    // without channels.
    auto& decodedGroup = message[group];
    if (channels.is_null()) continue;
    if (!channels.is_object()) return wrongType(group, channels, "object of channels");
    for (const auto& [name, values] : channels.items()) {
      auto decoded = decodeValues(values, group + "." + name);
      if (!decoded) return std::move(decoded).error();
      decodedGroup[name] = *decoded;
    }
  }
  return message;
}

// The group name is dropped: a channel name used in two groups gives two records, and an empty
// group gives none.
std::vector<Channel> channelRecords(const ChannelDataMap& message) {
  std::vector<Channel> records;
  for (const auto& [group, channels] : message) {
    for (const auto& [name, values] : channels) records.push_back(Channel{name, values.RealValue});
  }
  return records;
}

} // namespace vantrel::apmalert
