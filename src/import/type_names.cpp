/*
 * Maps the store's type enumerations to the import's spellings and back by using the enumerator's
 * value as an array index.
 */
#include "import/type_names.hpp"

#include <array>

namespace orbel::import {

namespace {
constexpr std::array<std::string_view, store::kPropKindCount> kKindNames = {
    "bool", "int64", "uint64", "float32", "float64", "utf8", "categorical", "timestamp"};
// The order must follow the enumerators of store::IdType: id_type_from_name casts a position in
// this array back to the type. Its match is exact, so "UTF8" gives no type.
constexpr std::array<std::string_view, 3> kIdTypeNames = {"utf8", "int64", "uint64"};
constexpr std::array<std::string_view, 3> kIdTypeMessageNames = {"Utf8", "I64", "U64"};
}  // namespace

std::string_view prop_kind_name(store::PropKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string_view id_type_name(store::IdType type) { return kIdTypeNames[static_cast<std::size_t>(type)]; }

std::optional<store::IdType> id_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kIdTypeNames.size(); ++i)
    if (kIdTypeNames[i] == name) return static_cast<store::IdType>(i);
  return std::nullopt;
}

std::string_view id_type_message_name(store::IdType type) {
  return kIdTypeMessageNames[static_cast<std::size_t>(type)];
}

}  // namespace orbel::import
