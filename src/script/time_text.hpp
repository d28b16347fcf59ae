#pragma once
// The system's time text: microseconds since 1970-01-01T00:00:00 UTC written
// as RFC 3339 in UTC, and read back together with plain dates and integer
// microseconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::script {

// Tries, in this order: an integer with optional sign (one that overflows
// falls through and fails); RFC 3339 with "Z" or a numeric offset; a date and
// time without offset, read as UTC ("YYYY-MM-DDTHH:MM:SS[.f]", the same with a
// space for the "T", "YYYY-MM-DDTHH:MM"); a date alone, meaning midnight UTC.
// Years have four digits. Fraction digits below the microsecond are dropped.
std::optional<std::int64_t> parse_time_micros(std::string_view text);

// RFC 3339 in UTC ending in "Z", with no fraction, 3 or 6 digits (as few as
// the value needs), for years -262143..262142 (years outside 0000..9999 carry
// a sign); the plain decimal integer outside that range.
std::string format_timestamp_micros(std::int64_t micros);

}  // namespace orbel::script
