#pragma once
// The AI engine's output message: {group: {channel: {"L", "R", "U"}}}.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "queues/ai_ingestion_queue.h"
#include "util/error.h"

namespace vantrel::apmalert {

struct ChannelDataStruct {
  double LowerValue = 0; // "L"
  double RealValue = 0;  // "R"
  double UpperValue = 0; // "U"
};

// group key -> channel name -> values
using ChannelDataMap = std::map<std::string, std::map<std::string, ChannelDataStruct>>;

// Decodes one message. Keys of the values object match without regard to letter case, missing
// ones (and null) read as 0, unknown ones are ignored. A null group contributes no channels; a
// null values object reads as all 0. Any value of the wrong JSON type rejects the whole message.
// Errors: "Empty data" for an empty payload, else the decoder's error.
Result<ChannelDataMap> parseStringToChannelStruct(std::string_view payload);

// One record (channel name, "R") per channel of every group.
std::vector<Channel> channelRecords(const ChannelDataMap& message);

} // namespace vantrel::apmalert
