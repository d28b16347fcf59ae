#pragma once
// std::expected whose value a caller must look at.
//
// Every result alias in the tree is this type, so a call such as
// `commit(staging);` whose failure is dropped does not build under -Werror.
// A drop that is meant says so with `(void)` and its reason beside it.
//
// It adds no state: the constructors are std::expected's own, and a
// std::expected of the same types converts both ways, so code that spells
// std::expected directly meets these aliases unchanged. The comparisons are
// std::expected's, restated here only because a derived operand would
// otherwise make each of them ambiguous with its rewritten form.

#include <expected>
#include <type_traits>
#include <utility>

namespace orbel::core {

template <class T, class E>
class Expected;

namespace detail {
template <class U>
struct IsExpectedLike : std::false_type {};
template <class T, class E>
struct IsExpectedLike<std::expected<T, E>> : std::true_type {};
template <class T, class E>
struct IsExpectedLike<Expected<T, E>> : std::true_type {};
template <class E>
struct IsExpectedLike<std::unexpected<E>> : std::true_type {};
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using Base::Base;
  Expected() = default;
  Expected(Base const& other) : Base(other) {}
  Expected(Base&& other) : Base(std::move(other)) {}

  template <class T2, class E2>
  friend constexpr bool operator==(Expected const& x, Expected<T2, E2> const& y) {
    return x.base() == static_cast<std::expected<T2, E2> const&>(y);
  }
  template <class T2, class E2>
  friend constexpr bool operator==(Expected const& x, std::expected<T2, E2> const& y) {
    return x.base() == y;
  }
  template <class G>
  friend constexpr bool operator==(Expected const& x, std::unexpected<G> const& e) {
    return x.base() == e;
  }
  template <class U>
    requires(!detail::IsExpectedLike<U>::value)
  friend constexpr bool operator==(Expected const& x, U const& value) {
    return x.base() == value;
  }

 private:
  constexpr Base const& base() const { return *this; }
};

}  // namespace orbel::core
