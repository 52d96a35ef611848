#pragma once
// Failure as a value. Every host function that can fail for a reason outside its input (files,
// sockets, processes, peers) returns a Result<T> or a Status; a check of untrusted input that is
// either valid or not returns std::optional instead. Both are [[nodiscard]] and the build makes
// a discarded one an error: a caller answers the failure (the message goes to the user) or logs
// it (the cause goes to the log).
#include <optional>
#include <string>
#include <system_error>
#include <utility>

struct Error {
  std::string message;   // what the user reads, unchanged, after the answer's status
  std::string cause;     // what the log gets: the operation, its subject, the system's reason
  std::error_code code;  // the system's error behind it, when there is one
};

// A failure whose message is also its cause.
inline Error failure(std::string message) {
  Error e{std::move(message), {}, {}};
  e.cause = e.message;
  return e;
}

// The system's text for an error, as users see it after ": ".
inline std::string errorText(const std::error_code& ec) { return ec.message(); }

// A system error: the user reads the system's text, the log also what was done to which subject
// ("schreiben /pfad/daten.json.tmp: No space left on device").
inline Error systemFailure(const std::error_code& ec, const std::string& what) {
  return Error{errorText(ec), what + ": " + errorText(ec), ec};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok() (std::bad_optional_access otherwise).
  T& value() & { return value_.value(); }
  const T& value() const& { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
  T value_or(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

  // Why it failed; only when !ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// Success or a failure, with nothing to return.
using Status = Result<void>;
