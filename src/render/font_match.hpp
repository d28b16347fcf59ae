#pragma once
// Font files named by the system's font configuration (fontconfig's
// library, the same answers `fc-match PATTERN` gives).

#include <optional>
#include <string>
#include <string_view>

namespace orbel::render {

// The file of the face fontconfig matches best for a pattern in its text
// form ("sans-serif:lang=ar", ":charset=4e2d 6587"); none when the pattern
// does not parse, nothing matches, or the file name is not UTF-8. The match
// is the best one, which need not have what the pattern asks for.
std::optional<std::string> fontconfig_match_file(std::string_view pattern);

}  // namespace orbel::render
