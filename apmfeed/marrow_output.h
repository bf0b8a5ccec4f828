#pragma once
// The AI engine's output as the channel statistics read it: {group: {channel: {"U", "R", "L"}}}.
// The group keys are not used; every channel of every group gives one value with its bounds.
//
// Decoding takes what it can: a message that is not valid JSON gives nothing; a group that is not
// an object gives no channels; a channel entry that is not an object, a missing "U", "R" or "L",
// a value of the wrong JSON type and a number that a 32-bit float cannot hold all read as 0 while
// the rest of the message is used. Member names match without regard to letter case. A channel
// named twice in one group is one channel with the last entry's values, as in any decoded object.
// A number that not even a 64-bit float can hold (1e400) or an integer of more than 64 bits makes
// the parser refuse the whole message, which then gives nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "json/decode.h"
#include "json/record.h"

namespace vantrel::apmfeed {

// One channel's values, held as 32-bit floats as the engine sends them.
struct MarrowValues {
  float U = 0; // upper bound
  float R = 0; // the real value
  float L = 0; // lower bound
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("U", &MarrowValues::U), json::field("R", &MarrowValues::R),
                           json::field("L", &MarrowValues::L));
  }
};

struct MarrowChannel {
  std::string_view name;
  MarrowValues values;
};

// A decoded message: the channels of every group, group after group.
struct MarrowOutput {
  struct Group {
    std::string_view key;
    std::size_t end = 0; // the group's channels end here in `channels`
  };
  std::vector<Group> groups;
  std::vector<MarrowChannel> channels;
};

// Decodes messages one after the other, keeping its buffers. One thread.
class MarrowOutputDecoder {
 public:
  // The decoded message; it (and the names in it) stays valid until the next call.
  const MarrowOutput& decode(std::string_view message);

 private:
  void decodeGroup(simdjson::dom::object channels);

  json::JsonParser parser_;
  MarrowOutput decoded_;
  // Channel names of the current group and where they stand in decoded_.channels.
  std::unordered_map<std::string_view, std::size_t> groupIndex_;
};

// Appends the diagnostic text of a decoded message: the message as JSON, the values in their
// shortest 32-bit form.
void appendMarrowOutputText(std::string& out, const MarrowOutput& message);

} // namespace vantrel::apmfeed
