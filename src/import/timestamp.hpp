#pragma once
// Timestamp texts to counts of a unit since 1970-01-01T00:00:00Z.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orbel::import {

// An integer text is returned unchanged (taken to be in the column's unit,
// which is then not checked). Otherwise the trimmed text must be one of the
// date-time forms: RFC 3339; "Y-m-d H:M:S[.f]" or "Y-m-dTH:M:S[.f]" with an
// offset (+hh, +hhmm, +hh:mm, Z) or without one (UTC); or "Y-m-d" (midnight
// UTC). Units: "s", "ms", "us", "ns"; sub-unit fractions round toward -inf.
std::expected<std::int64_t, std::string> parse_timestamp(std::string_view text, std::string_view unit);

}  // namespace orbel::import
