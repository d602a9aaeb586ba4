/*
 * Keeps either outcome in a std::variant addressed by index, 0 for the value and 1 for the error,
 * so T and E may be the same type, as in Expected<std::string, std::string>. A function returns a
 * plain value or wraps its failure with unexpected(), whose separate type selects the error
 * constructor. Callers test the result before reading it, because reading the wrong side throws
 * BadExpectedAccess.
 */
#pragma once
// A value or an error, for a compiler without std::expected.
// Expected<void, E> (alias Status<E>) carries only success or an error.
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace lantara {

template <class E>
struct Unexpected {
  E error;
};

// Decay makes the wrapper own its error instead of referring to the argument. A string literal
// becomes const char*, which the Unexpected<G> constructors can still convert to a std::string
// error.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

struct BadExpectedAccess : std::logic_error {
  BadExpectedAccess() : std::logic_error("Expected accessed in the wrong state") {}
};

template <class T, class E>
class Expected {
 public:
  Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  Expected(const T& v) : v_(std::in_place_index<0>, v) {}
  Expected(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // The exclusions leave T, Expected and Unexpected<E> to their own constructors. Without the
  // Expected one, copying a non-const Expected<bool, E> would land here and store has_value() as
  // the value.
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Expected> &&
             !std::is_same_v<std::decay_t<U>, Unexpected<E>>)
  Expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    if (!has_value()) throw BadExpectedAccess();
    return std::get<0>(v_);
  }
  const T& value() const& {
    if (!has_value()) throw BadExpectedAccess();
    return std::get<0>(v_);
  }
  T&& value() && {
    if (!has_value()) throw BadExpectedAccess();
    return std::move(std::get<0>(v_));
  }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }
  // The operators go through value(), so a dereference in the error state throws too.
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    if (has_value()) throw BadExpectedAccess();
    return std::get<1>(v_);
  }
  const E& error() const& {
    if (has_value()) throw BadExpectedAccess();
    return std::get<1>(v_);
  }
  E&& error() && {
    if (has_value()) throw BadExpectedAccess();
    return std::move(std::get<1>(v_));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class Expected<void, E> {
 public:
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : err_(std::move(u.error)) {}

  bool has_value() const { return !err_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (!has_value()) throw BadExpectedAccess();
  }
  E& error() & {
    if (has_value()) throw BadExpectedAccess();
    return *err_;
  }
  const E& error() const& {
    if (has_value()) throw BadExpectedAccess();
    return *err_;
  }

 private:
  // Empty means success, which is why a default-constructed Status reports success.
  std::optional<E> err_;
};

template <class E>
using Status = Expected<void, E>;

}  // namespace lantara
