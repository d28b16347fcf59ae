#pragma once
// A composition document's text: the reader (syntax, the schema rule, then
// the decoding of the value tree with its defaults) and the pretty and
// compact writers. The records and their key lists are the view model's.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

using viewmodel::Animation;
using viewmodel::Composition;
using viewmodel::Look;
using viewmodel::Mode;
using viewmodel::Output;
using viewmodel::Quality;
using viewmodel::VideoFormat;

// The schema this version writes; a document with a larger one is refused.
inline constexpr std::uint32_t kCompositionSchema = 1;

// The texts the interface and messages show: "Image", "Standard (2×2)",
// "H.264 (MP4)", "PNG frames", ...
std::string_view mode_label(Mode mode);
std::string_view quality_label(Quality quality);
std::string_view video_format_label(VideoFormat format);

// Decodes a parsed document. Messages carry no position.
std::expected<Composition, std::string> composition_from_json(json::Value const& value);

// Reads a whole document text: a syntax error is "{} at line {} column {}";
// a schema above kCompositionSchema is "{path} was saved by a newer Orbel
// (schema {})"; then composition_from_json, whose refusal becomes "{path}:
// {message}" with " at line {} column {}" of the value where the text
// reader meets the same refusal. `path` serves the messages only.
std::expected<Composition, std::string> read_composition_text(std::string_view text,
                                                              std::filesystem::path const& path);

// The pretty form (two-space indentation, no final line break) and the
// one-line form. Both fail only for a destination path that is not UTF-8.
json::Result<std::string> composition_to_json(Composition const& composition);
using viewmodel::composition_to_compact_json;

}  // namespace orbel::compose
