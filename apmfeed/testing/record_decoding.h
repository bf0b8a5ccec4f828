#pragma once
// Records decoded for row tests the two ways the dispatcher can meet them: into a new record, and
// into one that holds an earlier message (the reused batches). Either way a field of the wrong type
// stays empty and the rest is read.

#include <gtest/gtest.h>

#include <string_view>

#include "json/decode.h"

namespace vantrel::apmfeed::testing {

template <typename Record>
Record recordFrom(std::string_view text) {
  json::JsonParser parser;
  auto root = parser.parse(text);
  EXPECT_TRUE(root.ok()) << text;
  Record record;
  if (root) (void)json::decodeElement(record, *root);
  return record;
}

// `record` as it is after the dispatcher has decoded `text` into it.
template <typename Record>
void refillRecord(Record& record, std::string_view text) {
  json::JsonParser parser;
  auto root = parser.parse(text);
  EXPECT_TRUE(root.ok()) << text;
  if (root) (void)json::decodeElementReusing(record, *root);
}

} // namespace vantrel::apmfeed::testing
