#pragma once
// The two forms in which the feeds can read records: the full records of structs/ and the feed
// records of feed_records.h. Row tests run for both, so that every fixture shows that the two give
// the same rows.

#include <gtest/gtest.h>

#include <string>

#include "feed_records.h"
#include "structs/batch.h"

namespace vantrel::apmfeed::testing {

struct FullRecords {
  using Transaction = structs::Transaction;
  using Span = structs::Span;
  using Metricset = structs::Metricset;
  using PackagedTransaction = structs::PackagedTransaction;
  using PackagedSpan = structs::PackagedSpan;
  using PackagedMetrics = structs::PackagedMetrics;
};

struct FeedRecords {
  using Transaction = feedrecords::Transaction;
  using Span = feedrecords::Span;
  using Metricset = feedrecords::Metricset;
  using PackagedTransaction = feedrecords::PackagedTransaction;
  using PackagedSpan = feedrecords::PackagedSpan;
  using PackagedMetrics = feedrecords::PackagedMetrics;
};

using RecordForms = ::testing::Types<FullRecords, FeedRecords>;

struct RecordFormName {
  template <typename Form>
  static std::string GetName(int) {
    return std::is_same_v<Form, FullRecords> ? "FullRecords" : "FeedRecords";
  }
};

} // namespace vantrel::apmfeed::testing
