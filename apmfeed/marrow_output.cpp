#include "marrow_output.h"

#include <charconv>

#include "json/writer.h"

namespace vantrel::apmfeed {
namespace {

// The shortest text that reads back as the same 32-bit float ("0.1", not the digits of its
// 64-bit widening).
void appendFloat(json::JsonWriter& writer, float value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  writer.raw(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

} // namespace

const MarrowOutput& MarrowOutputDecoder::decode(std::string_view message) {
  decoded_.groups.clear();
  decoded_.channels.clear();
  const Result<simdjson::dom::element> root = parser_.parse(message);
  if (!root) return decoded_;
  simdjson::dom::object groups;
  if (root->get_object().get(groups) != simdjson::SUCCESS) return decoded_;
  for (auto [key, group] : groups) {
    simdjson::dom::object channels;
    // A group that is not an object (null included) has no channels.
    if (group.get_object().get(channels) == simdjson::SUCCESS) decodeGroup(channels);
    decoded_.groups.push_back({key, decoded_.channels.size()});
  }
  return decoded_;
}

void MarrowOutputDecoder::decodeGroup(simdjson::dom::object channels) {
  // Clearing costs the whole bucket array: after a large group, start small again.
  const std::size_t count = channels.size();
  if (groupIndex_.bucket_count() > 4 * count + 64) {
    groupIndex_ = {};
  } else {
    groupIndex_.clear();
  }
  groupIndex_.reserve(count);
  for (auto [name, entry] : channels) {
    const auto [at, added] = groupIndex_.try_emplace(name, decoded_.channels.size());
    if (added) decoded_.channels.push_back({name, {}});
    MarrowValues& values = decoded_.channels[at->second].values;
    values = {};
    // Whatever does not fit leaves its value at 0; the error says only where, so it is not kept.
    (void)json::decodeElement(values, entry);
  }
}

void appendMarrowOutputText(std::string& out, const MarrowOutput& message) {
  json::JsonWriter writer(out);
  writer.beginObject();
  std::size_t channel = 0;
  for (const MarrowOutput::Group& group : message.groups) {
    writer.key(group.key);
    writer.beginObject();
    for (; channel < group.end; ++channel) {
      const MarrowChannel& c = message.channels[channel];
      writer.key(c.name);
      writer.beginObject();
      writer.rawKey("\"U\":");
      appendFloat(writer, c.values.U);
      writer.rawKey("\"R\":");
      appendFloat(writer, c.values.R);
      writer.rawKey("\"L\":");
      appendFloat(writer, c.values.L);
      writer.endObject();
    }
    writer.endObject();
  }
  writer.endObject();
}

} // namespace vantrel::apmfeed
