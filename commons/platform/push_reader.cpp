#include "platform/push_reader.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace vantrel::platform {
namespace {

// What one read may take: several burst messages at once.
constexpr std::size_t kReadBuffer = 256u << 10;
// Arrays nested deeper than this are refused, as the client library refuses them.
constexpr int kMaxNesting = 7;

} // namespace

PushReader::PushReader(std::size_t maxPayload) : maxPayload_(maxPayload) {}

void PushReader::reset() {
  begin_ = end_ = 0;
  inArray_ = false;
  elements_ = nextIndex_ = 0;
  payloadLeft_ = crlfLeft_ = 0;
}

long long PushReader::lineAt(std::size_t offset) const {
  const char* const start = buffer_.data() + begin_ + offset;
  const char* const stop = buffer_.data() + end_;
  if (start >= stop) return -1;
  for (const char* p = start; (p = static_cast<const char*>(std::memchr(p, '\r', stop - p))) != nullptr;
       ++p) {
    if (p + 1 >= stop) return -1;
    if (p[1] == '\n') return p - start;
  }
  return -1;
}

// The integer of a ":", "$" or "*" line whose type byte is at begin_ + offset.
PushReader::Step PushReader::integerLine(std::size_t offset, long long& value, std::size_t& consumed) {
  const long long length = lineAt(offset + 1);
  if (length < 0) return Step::kMore;
  const char* const digits = buffer_.data() + begin_ + offset + 1;
  const auto [end, error] = std::from_chars(digits, digits + length, value);
  if (error != std::errc() || end != digits + length) {
    failure_ = "protocol error: bad integer in a reply";
    return Step::kFailed;
  }
  consumed = 1 + static_cast<std::size_t>(length) + 2;
  return Step::kDone;
}

PushReader::Step PushReader::skipNested(std::size_t offset, int depth, std::size_t& consumed) {
  if (depth > kMaxNesting) {
    failure_ = fmt::format("protocol error: replies nested deeper than {}", kMaxNesting);
    return Step::kFailed;
  }
  long long count = 0;
  std::size_t at = 0;
  if (const Step s = integerLine(offset, count, at); s != Step::kDone) return s;
  for (long long i = 0; i < count; ++i) {
    if (begin_ + offset + at >= end_) return Step::kMore;
    const char type = buffer_[begin_ + offset + at];
    std::size_t used = 0;
    if (type == '*') {
      if (const Step s = skipNested(offset + at, depth + 1, used); s != Step::kDone) return s;
    } else if (type == '$') {
      long long length = 0;
      if (const Step s = integerLine(offset + at, length, used); s != Step::kDone) return s;
      if (length >= 0) used += static_cast<std::size_t>(length) + 2;
      if (begin_ + offset + at + used > end_) return Step::kMore;
    } else if (type == ':' || type == '+' || type == '-') {
      const long long length = lineAt(offset + at + 1);
      if (length < 0) return Step::kMore;
      used = 1 + static_cast<std::size_t>(length) + 2;
    } else {
      failure_ =
          fmt::format("protocol error: byte 0x{:02x} as a reply type", static_cast<unsigned char>(type));
      return Step::kFailed;
    }
    at += used;
  }
  consumed = at;
  return Step::kDone;
}

void PushReader::takePayload(PushReply& reply) {
  const std::size_t bytes = std::min(payloadLeft_, end_ - begin_);
  if (reply.refusedBytes == 0) reply.payload.append(buffer_.data() + begin_, bytes);
  begin_ += bytes;
  payloadLeft_ -= bytes;
  if (payloadLeft_ == 0) {
    const std::size_t crlf = std::min(crlfLeft_, end_ - begin_);
    begin_ += crlf;
    crlfLeft_ -= crlf;
  }
}

PushReader::Step PushReader::parseElement(PushReply& reply) {
  if (begin_ == end_) return Step::kMore;
  const char type = buffer_[begin_];
  std::size_t consumed = 0;
  if (type == '$') {
    long long length = 0;
    if (const Step s = integerLine(0, length, consumed); s != Step::kDone) return s;
    if (length < -1) {
      failure_ = "protocol error: bulk length out of range";
      return Step::kFailed;
    }
    if (length == -1) {
      begin_ += consumed;
      ++nextIndex_;
      return Step::kDone;
    }
    const auto bytes = static_cast<std::size_t>(length);
    if (nextIndex_ == 2) {
      // The payload is taken as it arrives rather than waited for whole in the buffer.
      begin_ += consumed;
      ++nextIndex_;
      reply.payload.clear();
      if (bytes > maxPayload_) {
        reply.refusedBytes = bytes;
      } else {
        reply.payload.reserve(bytes + kPayloadPadding);
      }
      payloadLeft_ = bytes;
      crlfLeft_ = 2;
      takePayload(reply);
      return Step::kDone;
    }
    if (consumed + bytes + 2 > buffer_.size()) {
      failure_ = fmt::format("protocol error: a reply element of {} bytes", bytes);
      return Step::kFailed;
    }
    if (begin_ + consumed + bytes + 2 > end_) return Step::kMore;
    const std::string_view value(buffer_.data() + begin_ + consumed, bytes);
    if (nextIndex_ == 0) {
      reply.kind = value == "message"     ? PushReply::Kind::Message
                   : value == "subscribe" ? PushReply::Kind::Subscribe
                                          : PushReply::Kind::Other;
    } else if (nextIndex_ == 1) {
      reply.channel.assign(value);
    }
    begin_ += consumed + bytes + 2;
    ++nextIndex_;
    return Step::kDone;
  }
  if (type == ':' || type == '+' || type == '-') {
    const long long length = lineAt(1);
    if (length < 0) return Step::kMore;
    begin_ += 1 + static_cast<std::size_t>(length) + 2;
    ++nextIndex_;
    return Step::kDone;
  }
  if (type == '*') {
    if (const Step s = skipNested(0, 2, consumed); s != Step::kDone) return s;
    begin_ += consumed;
    ++nextIndex_;
    return Step::kDone;
  }
  failure_ = fmt::format("protocol error: byte 0x{:02x} as a reply type", static_cast<unsigned char>(type));
  return Step::kFailed;
}

PushReader::Step PushReader::parse(PushReply& reply) {
  if (!inArray_) {
    if (begin_ == end_) return Step::kMore;
    reply.type = PushReply::Type::Nil;
    reply.kind = PushReply::Kind::Other;
    reply.text.clear();
    reply.channel.clear();
    reply.payload.clear();
    reply.refusedBytes = 0;
    const char type = buffer_[begin_];
    std::size_t consumed = 0;
    switch (type) {
      case '+':
      case '-': {
        const long long length = lineAt(1);
        if (length < 0) return Step::kMore;
        reply.type = type == '+' ? PushReply::Type::Status : PushReply::Type::Error;
        reply.text.assign(buffer_.data() + begin_ + 1, static_cast<std::size_t>(length));
        begin_ += 1 + static_cast<std::size_t>(length) + 2;
        return Step::kDone;
      }
      case ':': {
        long long value = 0;
        if (const Step s = integerLine(0, value, consumed); s != Step::kDone) return s;
        reply.type = PushReply::Type::Integer;
        begin_ += consumed;
        return Step::kDone;
      }
      case '$': {
        long long length = 0;
        if (const Step s = integerLine(0, length, consumed); s != Step::kDone) return s;
        if (length < 0) {
          begin_ += consumed;
          return Step::kDone;
        }
        const auto bytes = static_cast<std::size_t>(length);
        if (consumed + bytes + 2 > buffer_.size()) {
          failure_ = fmt::format("protocol error: a reply of {} bytes", bytes);
          return Step::kFailed;
        }
        if (begin_ + consumed + bytes + 2 > end_) return Step::kMore;
        reply.type = PushReply::Type::Text;
        reply.text.assign(buffer_.data() + begin_ + consumed, bytes);
        begin_ += consumed + bytes + 2;
        return Step::kDone;
      }
      case '*': {
        long long count = 0;
        if (const Step s = integerLine(0, count, consumed); s != Step::kDone) return s;
        begin_ += consumed;
        if (count < 0) return Step::kDone;
        reply.type = PushReply::Type::Array;
        inArray_ = true;
        elements_ = count;
        nextIndex_ = 0;
        break;
      }
      default:
        failure_ =
            fmt::format("protocol error: byte 0x{:02x} as a reply type", static_cast<unsigned char>(type));
        return Step::kFailed;
    }
  }
  for (;;) {
    if (payloadLeft_ > 0 || crlfLeft_ > 0) {
      takePayload(reply);
      if (payloadLeft_ > 0 || crlfLeft_ > 0) return Step::kMore;
    }
    if (nextIndex_ == elements_) {
      inArray_ = false;
      return Step::kDone;
    }
    if (const Step s = parseElement(reply); s != Step::kDone) return s;
  }
}

Result<void> PushReader::fill(int fd, std::chrono::milliseconds timeout) {
  if (buffer_.empty()) buffer_.resize(kReadBuffer);
  // Only the start of an element can wait in the buffer (payloads are taken as they come), so
  // moving it to the front is cheap.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return Error("protocol error: a reply line longer than the read buffer");
  for (;;) {
    const ssize_t count = ::read(fd, buffer_.data() + end_, buffer_.size() - end_);
    if (count > 0) {
      end_ += static_cast<std::size_t>(count);
      return success();
    }
    if (count == 0) return Error("server closed the connection");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return Error(fmt::format("i/o timeout after {} ms", timeout.count()));
    }
    return Error(std::generic_category().message(errno));
  }
}

Result<void> PushReader::next(int fd, PushReply& reply, std::chrono::milliseconds timeout) {
  for (;;) {
    const Step step = parse(reply);
    if (step == Step::kDone) return success();
    if (step == Step::kFailed) {
      reset();
      return Error(failure_);
    }
    if (auto filled = fill(fd, timeout); !filled) {
      reset();
      return filled;
    }
  }
}

} // namespace vantrel::platform
