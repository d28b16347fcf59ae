#pragma once
// The import's own spellings of the store's types. The bundle manifest spells
// them differently ("i64"), so each table lives with the texts it serves.

#include <optional>
#include <string_view>

#include "store/prop_type.hpp"
#include "store/schema.hpp"

namespace orbel::import {

// "bool", "int64", "uint64", "float32", "float64", "utf8", "categorical",
// "timestamp": notes, dialects and previews.
std::string_view prop_kind_name(store::PropKind kind);

// "utf8", "int64", "uint64": table-set manifests, dialects and reports.
std::string_view id_type_name(store::IdType type);
std::optional<store::IdType> id_type_from_name(std::string_view name);

// "Utf8", "I64", "U64": messages.
std::string_view id_type_message_name(store::IdType type);

}  // namespace orbel::import
