#pragma once
// Text made safe for an XML 1.0 document: invalid UTF-8 becomes U+FFFD (as
// lossy_utf8 does) and so does every character XML 1.0 forbids (U+0000 to
// U+0008, U+000B, U+000C, U+000E to U+001F, U+FFFE, U+FFFF). Tab, line feed
// and carriage return stay.

#include <string>
#include <string_view>

namespace orbel::core {

// `text` itself when it needs no change (no copy), else `scratch` holding
// the mended copy.
std::string_view xml_safe_text(std::string_view text, std::string& scratch);

}  // namespace orbel::core
