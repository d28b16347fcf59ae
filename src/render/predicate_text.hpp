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
// and a result reference (possibly empty) a stored result; "prop:" and a name
// the property of that name, whatever the name (a property called "outdeg" is
// named "prop:outdeg"); anything else a property named by the whole text.
Field parse_predicate_field(std::string_view text);

// The text parse_predicate_field reads back as `field`: the short degree
// words, "analysis:" and the reference, and a property's bare name, with
// "prop:" before it only where the bare name would read as something else.
std::string predicate_field_text(Field const& field);

// The predicate, or the message "unknown operator `{op}`".
std::expected<Predicate, std::string> predicate_from_texts(std::string_view field, std::string_view op,
                                                         std::string_view value);

}  // namespace orbel::render
