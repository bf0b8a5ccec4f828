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
// the inner text unescaped into `into` with the parser's padding behind it, so that it can be
// parsed where it is. Gives the text only when the outer document is a valid object whose last
// "Data" member is a string that json::unescapeStringBody reads; otherwise nothing, and the caller
// reads the envelope with parseEnvelopeObject and envelopeMember, which give the same text or the
// error. `readable` as for json::JsonParser::parse (without the padding behind it, nothing either).
//
// An envelope that starts with its "Data" member, as senders write it, is read by unescaping the
// member's body straight from the message: only the members after it go through the on-demand
// parser. Its body's UTF-8 is then checked by the parse of the text given: escapes neither mend
// nor break UTF-8 (each stands for whole characters), so the text is valid exactly when the body
// is; when that parse fails, the caller reads the envelope whole for the error to report.
class EnvelopeDataReader {
 public:
  std::optional<std::string_view> read(std::string_view message, std::size_t readable, std::string& into);

 private:
  std::optional<std::string_view> readLeadingData(std::string_view message, std::string& into);
  // Reads the members of the object `document` (with the padding readable behind it) as read()
  // does: `length` becomes that of the last "Data" text it unescapes into `into`.
  bool readMembers(std::string_view document, std::size_t readable, std::size_t room, std::string& into,
                   std::optional<std::size_t>& length);

  simdjson::ondemand::parser parser_;
  std::string after_; // the members after a leading "Data", as an object of their own, padded
};

// The inner "headers" of a built message, as JSON text.
inline constexpr std::string_view kEmptyHeaders = "{}";
inline constexpr std::string_view kNoHeaders = "null";

// The outer document around `records` (each the JSON text of one object; none gives "data":
// null) of `recordType`, written in upper case, with `headersJson` as the inner "headers".
std::string buildStreamMessage(std::string_view recordType, std::span<const std::string> records,
                               std::string_view headersJson, const ModuleCells& cells);

} // namespace vantrel::apmfeed
