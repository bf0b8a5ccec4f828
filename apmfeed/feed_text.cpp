#include "feed_text.h"

namespace vantrel::apmfeed {
namespace {

// How the envelope of a message without rows ends.
constexpr std::string_view kNullFeedEnd = "null}";
constexpr std::string_view kRowsEnd = "]}";

} // namespace

void FeedText::begin(const structs::FeedMessage& envelope) {
  text_.clear();
  rowEnds_.clear();
  json::appendJson(text_, envelope);
  text_.resize(text_.size() - kNullFeedEnd.size());
  headBytes_ = text_.size();
}

void FeedText::finish() {
  text_ += rowEnds_.empty() ? kNullFeedEnd : kRowsEnd;
}

void FeedText::release() {
  std::string().swap(text_);
  std::vector<std::size_t>().swap(rowEnds_);
  headBytes_ = 0;
}

std::string_view FeedText::rows(std::size_t first, std::size_t last) const {
  // A row starts after the '[' or the ',' before it.
  const std::size_t start = (first == 0 ? headBytes_ : rowEnds_[first - 1]) + 1;
  return std::string_view(text_).substr(start, rowEnds_[last - 1] - start);
}

} // namespace vantrel::apmfeed
