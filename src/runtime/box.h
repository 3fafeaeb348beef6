#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace tovanel::runtime {

// A heap-allocated value with value semantics: copying a Box copies the
// value it holds, and two Boxes compare equal when both are empty or both
// hold equal values. Tree nodes use it for their single boxed child so that
// whole trees can be copied and compared like plain values.
//
// A default-constructed Box is empty; T may be incomplete where Box<T> is
// declared as long as it is complete wherever a Box<T> is copied, compared
// or destroyed.
template <class T>
class Box {
 public:
  Box() = default;
  // Implicit so that a value, or anything T converts from, can be written
  // where a boxed one is expected.
  template <class U>
  requires(!std::same_as<std::remove_cvref_t<U>, Box> && std::constructible_from<T, U&&>)
      Box(U&& value)
      : value_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT
  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  // Null when empty.
  [[nodiscard]] T* get() { return value_.get(); }
  [[nodiscard]] const T* get() const { return value_.get(); }
  [[nodiscard]] bool empty() const { return value_ == nullptr; }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.value_ || !b.value_) return a.value_ == b.value_;
    return *a.value_ == *b.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace tovanel::runtime
