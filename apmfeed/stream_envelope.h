#pragma once
// The stream envelope in which APM records travel on "StreamRawAMData" and "RawAMData":
//   outer document  {"Data": <the inner document as JSON text>, "Topic": text}
//   inner document  {"data": payload, "headers": object or null, "profile_key": text}
//   payload         {"data": [record, ...], "metadata": object, "type": text}
// Reading: the two parse steps that every reader of the envelope shares. Building: the messages
// the module writes itself (forwarded in hold mode, released and aggregated records), members in
// alphabetical order, with the topic, profile key and metadata captured from the raw stream.

#include <simdjson.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/decode.h"
#include "module_cells.h"
#include "util/error.h"

namespace vantrel::apmfeed {

// Parses a document that must be a JSON object; null reads as an object without members. The
// error's message is the line to log: "Error while unmarshaling - " and the reason. `readable` as
// for JsonParser::parse.
Result<simdjson::dom::element> parseEnvelopeObject(json::JsonParser& parser, std::string_view text,
                                                   std::size_t readable = 0);

// The member named exactly `key` (of repeated ones the last, as the record decoders read them);
// nothing when `object` is not an object or lacks it.
std::optional<simdjson::dom::element> envelopeMember(simdjson::dom::element object, std::string_view key);

// Reads the inner document's text of an envelope, the way a message on the feed path is taken:
// with the on-demand parser, the inner text unescaped into `into` with the parser's padding
// behind it, so that it can be parsed where it is. Gives the text only when the outer document is
// a valid object whose last "Data" member is a string that json::unescapeStringBody reads;
// otherwise nothing, and the caller reads the envelope with parseEnvelopeObject and
// envelopeMember, which give the same text or the error. `readable` as for
// json::JsonParser::parse (without the padding behind it, nothing either).
std::optional<std::string_view> readEnvelopeData(simdjson::ondemand::parser& parser, std::string_view message,
                                                 std::size_t readable, std::string& into);

// The inner "headers" of a built message, as JSON text.
inline constexpr std::string_view kEmptyHeaders = "{}";
inline constexpr std::string_view kNoHeaders = "null";

// The outer document around `records` (each the JSON text of one object; none gives "data":
// null) of `recordType`, written in upper case, with `headersJson` as the inner "headers".
std::string buildStreamMessage(std::string_view recordType, std::span<const std::string> records,
                               std::string_view headersJson, const ModuleCells& cells);

} // namespace vantrel::apmfeed
