// Failures as values: a message with an optional chain of causes, and
// Result<T>, which holds either a T or a Failure. Nothing in the program
// throws across module boundaries; every fallible call returns one of these.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace kvar {

class Failure {
 public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  Failure(std::string message, Failure cause)
      : message_(std::move(message)), cause_(std::make_shared<const Failure>(std::move(cause))) {}

  // The outermost message alone.
  const std::string& message() const { return message_; }
  // The failure this one wraps, or nullptr.
  const Failure* cause() const { return cause_.get(); }

  // "Error: " form for standard error: the message, then for each cause a
  // blank line, "Caused by:" and the cause indented by four spaces.
  std::string render_report() const;

 private:
  std::string message_;
  std::shared_ptr<const Failure> cause_;
};

// Either a value or a failure. `ok()` tells which; the accessors assume the
// caller checked.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Failure& failure() const& { return std::get<1>(v_); }
  Failure&& failure() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

// Success without a value, or a failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::make_shared<Failure>(std::move(failure))) {}  // NOLINT

  bool ok() const { return failure_ == nullptr; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }

 private:
  std::shared_ptr<Failure> failure_;
};

}  // namespace kvar
