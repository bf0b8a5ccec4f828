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

namespace vantrel::json {

// True when `name` is written the same with and without escaping: printable ASCII other than the
// quote, the backslash and < > &. Record keys are checked once, at compile time.
constexpr bool isPlainKey(std::string_view name) {
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // A member name; the next value call writes the member's value.
  void key(std::string_view name);
  // A member name already written out: quoted, escaped and followed by ':' ("\"name\":").
  void rawKey(std::string_view quotedName) {
    separate();
    out_ += quotedName;
    afterKey_ = true;
  }

  void string(std::string_view value) { separate(), appendEscaped(out_, value); }
  void integer(std::int64_t value);
  void number(double value);
  void boolean(bool value) { separate(), out_ += value ? "true" : "false"; }
  void null() { separate(), out_ += "null"; }
  // Already-encoded JSON, written as it is.
  void raw(std::string_view json) { separate(), out_ += json; }

  // Appends `value` as a quoted, escaped JSON text.
  static void appendEscaped(std::string& out, std::string_view value);

  // A buffer on the stack whose contents reach the writer's output in large appends. Nothing else
  // is written through the writer while one is in use, and flush() appends what is left; it is not
  // left to the destructor, which must not throw (an append can run out of memory).
  class Gathering {
   public:
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;

    void flush() {
      writer_.out_.append(buffer_, used_);
      used_ = 0;
    }

   protected:
    explicit Gathering(JsonWriter& writer) : writer_(writer) {}
    ~Gathering() = default;

    static constexpr std::size_t kSize = 2048;
    JsonWriter& writer_;
    std::size_t used_ = 0;
    char buffer_[kSize];
  };

  // Members of the innermost object, each a name already written out (as for rawKey) and a text
  // or number value: how records write most of their members. A row has some forty members, and
  // an append each cost more than writing them.
  class Members : public Gathering {
   public:
    explicit Members(JsonWriter& writer) : Gathering(writer) {}

    void text(std::string_view quotedName, std::string_view value);
    void integer(std::string_view quotedName, std::int64_t value);
    void number(std::string_view quotedName, double value);
  };

  // One value written token by token: how a free-form value (a row's headers) is written, a few
  // tokens per member, which an append each cost more than writing. The caller writes the
  // brackets, commas and colons.
  class Value : public Gathering {
   public:
    explicit Value(JsonWriter& writer) : Gathering(writer) { writer.separate(); }

    // A bracket, comma or colon.
    void put(char c) {
      if (used_ == kSize) flush();
      buffer_[used_++] = c;
    }
    // Written as it is: true, false or null.
    void word(std::string_view literal);
    // Quoted and escaped.
    void text(std::string_view value);
    void number(double value);
  };

 private:
  // Writes the comma before a value or member that follows another in the same container. Only
  // the innermost container's state is needed: when a container closes, the one around it has
  // just received a value (the closed container), so its next element takes a comma.
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (needComma_) out_ += ',';
    needComma_ = depth_ > 0;
  }
  void open(char bracket) {
    separate();
    out_ += bracket;
    ++depth_;
    needComma_ = false;
  }
  void close(char bracket) {
    out_ += bracket;
    --depth_;
    needComma_ = depth_ > 0;
  }

  std::string& out_;
  int depth_ = 0;          // containers open
  bool needComma_ = false; // the innermost container already has an element
  bool afterKey_ = false;
};

} // namespace vantrel::json
