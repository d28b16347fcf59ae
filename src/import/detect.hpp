#pragma once
// Choosing the reader for a source file: first by what the head of its
// (decompressed) content holds (64 KiB, more while leading comments fill
// it), then by its extension; an edge list otherwise.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "import/source_kind.hpp"

namespace orbel::import {

inline constexpr std::size_t kKindSampleBytes = 65536;

// The supported-formats text shown when a source is refused.
extern const std::string_view kSupportedFormats;

// A JSON source that is neither a node-link graph nor a table-set manifest
// (a JSON Lines table given directly among them), with the supported formats.
core::CoreError not_node_link_nor_manifest(std::filesystem::path const& path);

// Refuses a folder and a JSON-named file whose content is neither a node-link
// graph nor a table-set manifest.
core::Result<SourceKind> detect_source_kind(std::filesystem::path const& path);

// The kind the content sample shows, if any.
std::optional<SourceKind> sniff_source_content(std::string_view sample);

// The words of a text, line after line, skipping lines whose first non-space
// character is "#" or "%"; words are split at runs of Unicode white space.
class ContentWords {
 public:
  explicit ContentWords(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;  // unread text, starting inside the current line
  std::string_view line_;  // unread part of the current line
  bool in_line_ = false;
};

}  // namespace orbel::import
