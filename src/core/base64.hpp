#pragma once
// Base64 (RFC 4648): the standard alphabet with padding, for embedding binary
// payloads such as images in JSON, and the URL-safe alphabet without padding,
// for opaque tokens handed to callers and read back from them.

#include <optional>
#include <string>
#include <string_view>

namespace orbel::core {

// Standard alphabet ('+', '/'), padded with '=' to a multiple of four.
std::string encode_base64(std::string_view bytes);

// URL-safe alphabet ('-', '_'), no padding.
std::string encode_base64url(std::string_view bytes);

// Strict inverse of encode_base64url: none for padding, any character outside
// the URL-safe alphabet (white space included), a length of 1 modulo 4, or
// non-zero bits left over in the last character, so every accepted text is
// the one encoding of its bytes.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace orbel::core
