#pragma once
// The dispatcher between the raw intake and the three feeds: it decodes each stream envelope
// from "RawAMData" and its inner document, each parsed once, and queues the batch by record
// type.
//
// Threads: processData is the only consumer of RawDataQueue and produces into the three feed
// queues, waiting while the one it needs is full. It ends when RawDataQueue is closed and
// drained.

#include <string>
#include <string_view>
#include <variant>

#include "Logging_Core/task_log.h"
#include "json/decode.h"
#include "queues/pipeline_queues.h"
#include "stream_envelope.h"
#include "util/error.h"

namespace vantrel::apmfeed {

// A decoded batch, or nothing for a message that is dropped without a log line.
using RawBatch = std::variant<std::monostate, MT, TR, SP>;

// The queues whose used batches a decoder fills again; without one, batches are new.
struct BatchSources {
  MetricsQueue* metrics = nullptr;
  TransactionQueue* transactions = nullptr;
  SpanQueue* spans = nullptr;
};

// Decodes stream envelopes with parse buffers that it keeps from one message to the next. One
// decoder per thread.
class RawMessageDecoder {
 public:
  RawMessageDecoder() = default;
  explicit RawMessageDecoder(BatchSources sources) : sources_(sources) {}

  // The batch of one message. A message that cannot be read gives an error whose message is the
  // line to log: "Error while unmarshaling - ..." or "Error while casting to string". A payload
  // without an object "data" or a text "type", or of another type, gives nothing. Records of the
  // wrong shape are decoded as far as they go and keep their place in the batch. `readable` is how
  // many bytes may be read from message.data() (a std::string's capacity, say): a message with
  // simdjson::SIMDJSON_PADDING of them past its end is read where it is, any other from a copy.
  Result<RawBatch> decode(std::string_view message, std::size_t readable = 0);

 private:
  // The envelope's inner document, parsed.
  Result<simdjson::dom::element> innerDocument(std::string_view message, std::size_t readable);

  BatchSources sources_;
  EnvelopeDataReader envelope_;         // the envelope's inner text, read on the feed path's way
  std::string envelopeText_;            // a message without padding behind it, copied with it
  std::string innerText_;               // its inner document, unescaped, with padding behind it
  json::JsonParser outer_;              // the envelope, read whole when that reading fails
  json::JsonParser inner_;
};

void processData(GenericQueue& input, MetricsQueue& metrics, TransactionQueue& transactions, SpanQueue& spans,
                 logging::TaskLog& log);

} // namespace vantrel::apmfeed
