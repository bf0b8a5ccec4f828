#pragma once
// Feed messages written as the feed tasks write them, from messages of rows, for the tests of
// what reads them.

#include "feed_text.h"
#include "structs/feed.h"

namespace vantrel::apmfeed::testing {

// Writes `message`, its envelope and then its rows, into `into` (which may hold another).
template <typename Row>
void writeFeedText(FeedText& into, const structs::MQTTMsg<Row>& message) {
  structs::FeedMessage envelope;
  envelope.apikey = message.apikey;
  envelope.feedid = message.feedid;
  envelope.identifier = message.identifier;
  envelope.channel_definition_id = message.channel_definition_id;
  into.begin(envelope);
  for (const Row& row : message.feed) into.addRow(row);
  into.finish();
}

template <typename Row>
FeedText feedTextOf(const structs::MQTTMsg<Row>& message) {
  FeedText text;
  writeFeedText(text, message);
  return text;
}

} // namespace vantrel::apmfeed::testing
