#pragma once
// The words header cells are read by: which end of an edge a column names,
// and the names of row IDs, times and weights. One vocabulary, so that the
// header rules and the role rules never answer the same question with
// different lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/edge_semantics.hpp"

namespace orbel::import {

// A header cell as a column name: leading "#" and "%" removed, then trimmed;
// of a typed cell as the graph database's bulk import writes it, the name
// before the colon (`since` of `since:int`), or the keyword where there is
// none (`START_ID` of `:START_ID(Person)`, `TYPE` of `:TYPE`).
std::string column_name(std::string_view cell);

// The key every vocabulary below matches a header cell by: its column
// name in lower case, each run of spaces, `-` and `_` one `_` (`Trip ID`,
// `trip-id` and `trip_id` alike).
std::string name_key(std::string_view cell);

// The end a column's name says it is. Strong names (`source`, `to_id`,
// `origin`, `:START_ID`) name an endpoint and nothing else; weak ones
// (`u`, `i`, `start`, `left`) may be other columns too, so they place the
// endpoints only where no strong name does.
enum class EndpointEnd : std::uint8_t { None, Source, Target, WeakSource, WeakTarget };
EndpointEnd endpoint_end(std::string_view cell);

// Whether a header cell names an endpoint of either end, or one placed by
// position only (`head`, `tail`, `in`, `out`).
bool is_endpoint_name(std::string_view cell);

// Whether a header cell names a row's or an edge's own ID (`id`, `edge_id`,
// `Trip ID`), or is the name a writer gives its row index (pandas'
// `Unnamed: 0` and `level_0`, readr's `...1`, tibble's `rownames`).
bool is_row_id_name(std::string_view cell);

// Whether a name is a time's (`ts`, `timestamp`, `Created At`).
bool is_time_word(std::string_view lowered);

// The kind of weight a name gives (`count`, `weight`, `dist`).
std::optional<store::WeightKind> weight_word(std::string_view lowered);

}  // namespace orbel::import
