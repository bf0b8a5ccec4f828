#pragma once
// JsonWriter: the one place where the system's JSON output rules live. Output is compact; texts
// escape <, > and & as \u003c, \u003e, \u0026 (and U+2028/U+2029), invalid UTF-8 becomes
// \ufffd; numbers are written in their shortest round-trip form, without exponent for ordinary
// magnitudes (1.0 is written 1). The writer appends to a caller-owned string so that a hot path
// can reuse one buffer.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantrel::json {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject() { separate(), out_ += '{', first_.push_back(true); }
  void endObject() { out_ += '}', first_.pop_back(); }
  void beginArray() { separate(), out_ += '[', first_.push_back(true); }
  void endArray() { out_ += ']', first_.pop_back(); }
  // A member name; the next value call writes the member's value.
  void key(std::string_view name);

  void string(std::string_view value) { separate(), appendEscaped(out_, value); }
  void integer(std::int64_t value);
  void number(double value);
  void boolean(bool value) { separate(), out_ += value ? "true" : "false"; }
  void null() { separate(), out_ += "null"; }
  // Already-encoded JSON, written as it is.
  void raw(std::string_view json) { separate(), out_ += json; }

  // Appends `value` as a quoted, escaped JSON text.
  static void appendEscaped(std::string& out, std::string_view value);

 private:
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }

  std::string& out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

} // namespace vantrel::json
