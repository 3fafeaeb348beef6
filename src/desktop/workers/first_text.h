// The first text member of a request operation, found from its member
// table when the program is compiled: the text that the admission cost and
// the account worker's length limit are about.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tovanel::desktop {

namespace detail {

template <class Fields, std::size_t... I>
constexpr std::size_t first_text_index(std::index_sequence<I...>) {
  std::size_t found = sizeof...(I);
  (void)((std::is_same_v<typename std::tuple_element_t<I, Fields>::Type, std::string>
              ? (found = I, true)
              : false) ||
         ...);
  return found;
}

}  // namespace detail

// Whether operation Op has a text member at all.
template <class Op>
inline constexpr bool kHasText = [] {
  using Fields = std::remove_cv_t<decltype(Op::members())>;
  return detail::first_text_index<Fields>(std::make_index_sequence<std::tuple_size_v<Fields>>{}) <
         std::tuple_size_v<Fields>;
}();

template <class Op>
[[nodiscard]] const std::string& first_text(const Op& op) {
  constexpr auto fields = Op::members();
  using Fields = std::remove_cv_t<decltype(fields)>;
  constexpr std::size_t index =
      detail::first_text_index<Fields>(std::make_index_sequence<std::tuple_size_v<Fields>>{});
  static_assert(index < std::tuple_size_v<Fields>, "an operation without a text member");
  return op.*(std::get<index>(fields).member);
}

}  // namespace tovanel::desktop
