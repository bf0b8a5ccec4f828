#pragma once
// Error values. Every fallible operation returns a Result<T>; an Error carries a message and
// optionally the error it wraps, and prints as one text the way the system's log lines expect
// ("context: cause").

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantrel {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Wraps `cause`: the message is `prefix` followed by the cause's message, so
  // Error::wrap("decoding JSON: ", e) prints "decoding JSON: <e>" and keeps e reachable.
  static Error wrap(std::string_view prefix, Error cause) {
    Error e{std::string(prefix) + cause.message_};
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& message() const noexcept { return message_; }
  // The wrapped error, or nullptr when this error is the root.
  const Error* cause() const noexcept { return cause_.get(); }
  // The innermost error of the chain.
  const Error& root() const noexcept { return cause_ ? cause_->root() : *this; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// A value or an error. Result<void> is "error or none".
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : state_(std::in_place_index<0>, value) {} // NOLINT(google-explicit-constructor)
  Result(T&& value)
      : state_(std::in_place_index<0>, std::move(value)) {} // NOLINT(google-explicit-constructor)
  Result(Error error)
      : state_(std::in_place_index<1>, std::move(error)) {} // NOLINT(google-explicit-constructor)
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {} // NOLINT(google-explicit-constructor)

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  template <typename U>
  T valueOr(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {} // NOLINT(google-explicit-constructor)

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

inline Result<void> success() {
  return {};
}

} // namespace vantrel
