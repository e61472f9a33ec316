#pragma once
// Stored enumerations: every value has one name, lower-case words joined by
// underscores, matched byte for byte. The names are listed in declared order,
// so a value's name is names[value] and the first name is the default.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quibra::app::settings {

// Specialised per enumeration with
//   static constexpr std::array<std::string_view, N> names;
// and optionally
//   static constexpr std::array<std::pair<std::string_view, E>, K> aliases;
// for older spellings that are read but never written.
template <class E>
struct EnumNames;

template <class E>
concept StoredEnum = requires {
  EnumNames<E>::names;
};

template <class E>
concept HasAliases = StoredEnum<E> && requires {
  EnumNames<E>::aliases;
};

template <StoredEnum E>
constexpr std::string_view name_of(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

template <StoredEnum E>
constexpr std::size_t value_count() {
  return EnumNames<E>::names.size();
}

template <StoredEnum E>
constexpr std::optional<E> from_name(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  if constexpr (HasAliases<E>) {
    for (const auto& [alias, value] : EnumNames<E>::aliases)
      if (alias == text) return value;
  }
  return std::nullopt;
}

}  // namespace quibra::app::settings
