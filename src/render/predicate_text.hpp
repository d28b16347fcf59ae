#pragma once
// Filter predicates from the texts a user types: the operator words, the
// field references ("indeg", "analysis:pagerank", a property name) and both
// joined with a value into a Predicate. The value stays text as written; it
// is read by the field's type when the filter is evaluated.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "render/view.hpp"

namespace orbel::render {

// "=", "!=", "≠", "<", "<=", "≤", ">", ">=", "≥", "contains", "is-null",
// "is null", "not-null", "is not null"; none for any other text.
std::optional<PredicateOp> parse_predicate_op(std::string_view text);

// "indeg"/"in-degree" and "outdeg"/"out-degree" are the degrees; "analysis:"
// and a result reference (possibly empty) a stored result; anything else a
// property named by the whole text.
Field parse_predicate_field(std::string_view text);

// The predicate, or the message "unknown operator `{op}`".
std::expected<Predicate, std::string> predicate_from_texts(std::string_view field, std::string_view op,
                                                         std::string_view value);

}  // namespace orbel::render
