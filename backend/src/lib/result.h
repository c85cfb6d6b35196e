// Result<T>: a value or an error text, the one error contract of the back end.
//
// Expected failures travel as values whose text is what the user finally reads
// (the fixed message prefixes are added by the caller that owns them). Broken
// invariants are not errors: they abort (see fatal.h).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace orveth {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const& {
    assert(!ok());
    return std::get<1>(v_).message;
  }
  std::string&& error() && {
    assert(!ok());
    return std::move(std::get<1>(v_).message);
  }

 private:
  std::variant<T, Error> v_;
};

// Success without a value, or an error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const& {
    assert(failed_);
    return error_;
  }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace orveth
