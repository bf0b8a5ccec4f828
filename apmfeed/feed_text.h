#pragma once
// A feed message as the text the publisher sends: the envelope's head, the rows as a JSON array,
// "]}". The feed task that builds the rows writes it whole, the head first (the envelope is known
// before the first row), so that the publisher sends it without copying it. The end of every row
// is kept, so that a message longer than the publisher's limit can still be split between rows.
// Written again, the text and the row ends keep their capacity.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/encode.h"
#include "structs/feed.h"

namespace vantrel::apmfeed {

class FeedText {
 public:
  // Starts the message again with the head of `envelope`, whose rows must be empty: the text is
  // the one `envelope` is written as, up to its feed's value.
  void begin(const structs::FeedMessage& envelope);
  // Appends a row as JSON.
  template <typename Row>
  void addRow(const Row& row) {
    text_ += rowEnds_.empty() ? '[' : ',';
    json::appendJson(text_, row);
    rowEnds_.push_back(text_.size());
  }
  // Closes the message after its rows; one without rows ends in a null feed, as its envelope
  // alone is written.
  void finish();

  // Makes room for a message of `bytes` before it is written, so that it does not grow step by
  // step.
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  std::size_t capacity() const { return text_.capacity(); }
  // Frees the text's memory (after an outsized message): the text is empty again.
  void release();

  // The whole message once finished (empty when it was never begun).
  std::string_view text() const { return text_; }
  // The envelope up to the feed's value: `{"apikey":…,"feed":`.
  std::string_view head() const { return std::string_view(text_).substr(0, headBytes_); }
  std::size_t rowCount() const { return rowEnds_.size(); }
  // Rows [first, last), first < last, as they stand in the text with the commas between them.
  std::string_view rows(std::size_t first, std::size_t last) const;
  std::string_view row(std::size_t index) const { return rows(index, index + 1); }

 private:
  std::string text_;
  std::size_t headBytes_ = 0;
  std::vector<std::size_t> rowEnds_;
};

} // namespace vantrel::apmfeed
