#pragma once
// An optional value kept out of line: one pointer where it is absent, for
// fields that most records of a large table never hold (a link's target, a
// name that is not UTF-8). Copies are deep, so it behaves as std::optional
// does, only smaller when empty and one allocation when set.
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quibra::base {

template <class T>
class OptionalBox {
  template <class U>
  static constexpr bool kValueLike = !std::same_as<std::remove_cvref_t<U>, OptionalBox> &&
                                     !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
                                     !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>;

 public:
  using value_type = T;

  OptionalBox() = default;
  OptionalBox(std::nullopt_t) {}
  template <class U = T>
    requires kValueLike<U> && std::constructible_from<T, U&&>
  OptionalBox(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}
  OptionalBox(const std::optional<T>& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}
  OptionalBox(std::optional<T>&& o) : p_(o ? std::make_unique<T>(std::move(*o)) : nullptr) {}
  OptionalBox(const OptionalBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  template <class U>
  T value_or(U&& other) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(other));
  }
  std::optional<T> optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }

  void reset() { p_.reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    return a.p_ && b.p_ ? *a.p_ == *b.p_ : a.p_ == b.p_;
  }
  friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.p_; }
  friend bool operator==(const OptionalBox& a, const std::optional<T>& b) {
    return a.p_ && b ? *a.p_ == *b : !a.p_ && !b;
  }
  template <class U>
    requires kValueLike<U> && requires(const T& t, const U& u) {
      { t == u } -> std::convertible_to<bool>;
    }
  friend bool operator==(const OptionalBox& a, const U& b) {
    return a.p_ && *a.p_ == b;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace quibra::base
