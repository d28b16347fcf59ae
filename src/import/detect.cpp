#include "import/detect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <system_error>

#include "core/try.hpp"
#include "import/input.hpp"
#include "import/paths.hpp"
#include "import/text.hpp"

namespace orbel::import {

const std::string_view kSupportedFormats =
    "edge list (.txt .csv .tsv .edges .el, whitespace / tab / comma / semicolon separated, optional header and "
    "# or % comments), GraphML (.graphml), GEXF (.gexf), GML (.gml), Pajek (.net), node-link JSON (.json) and "
    "table-set manifests (graph.json); any of them may be gzip-compressed (.gz)";

namespace {

// Length of the white space at the start of s (s is valid UTF-8).
std::size_t leading_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    if (!detail::is_unicode_space(detail::decode_utf8(s, i, len))) break;
    i += len;
  }
  return i;
}

std::size_t until_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    if (detail::is_unicode_space(detail::decode_utf8(s, i, len))) break;
    i += len;
  }
  return i;
}

}  // namespace

std::optional<std::string_view> ContentWords::next() {
  for (;;) {
    if (!in_line_) {
      if (rest_.empty()) return std::nullopt;
      auto lf = rest_.find('\n');
      line_ = rest_.substr(0, lf);
      rest_ = lf == std::string_view::npos ? std::string_view{} : rest_.substr(lf + 1);
      if (line_.ends_with('\r')) line_.remove_suffix(1);
      in_line_ = true;
      std::string_view body = line_.substr(leading_space(line_));
      // Pajek writes comments after `%`, edge lists and GML after `#`.
      if (body.starts_with('#') || body.starts_with('%')) {
        in_line_ = false;
        continue;
      }
    }
    line_.remove_prefix(leading_space(line_));
    if (line_.empty()) {
      in_line_ = false;
      continue;
    }
    std::size_t n = until_space(line_);
    std::string_view word = line_.substr(0, n);
    line_.remove_prefix(n);
    return word;
  }
}

namespace {

// What a head of the content shows: a kind, none, or (for a head cut at its
// limit) that the comments or the XML prolog run on past it, so that only
// more of the content tells.
struct HeadKind {
  std::optional<SourceKind> kind;
  bool needs_more = false;
};

HeadKind sniff_head(std::string_view sample, bool cut) {
  std::string text = core::lossy_utf8(sample);
  std::string_view rest = text;
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
  rest.remove_prefix(leading_space(rest));
  if (rest.empty()) return {std::nullopt, cut};

  if (rest.front() == '<') {
    std::string lower = detail::ascii_lower(rest);
    if (lower.find("<graphml") != std::string::npos) return {SourceKind::GraphMl};
    if (lower.find("<gexf") != std::string::npos) return {SourceKind::Gexf};
    return {std::nullopt, cut};
  }
  if (rest.front() == '{') {
    if (rest.find("property-graph-table-set") != std::string_view::npos) return {SourceKind::TableSet};
    return {SourceKind::NodeLinkJson};
  }

  ContentWords words(rest);
  // A word that reaches the end of a cut head may be cut itself.
  auto whole = [&](std::string_view w) { return !cut || w.data() + w.size() < text.data() + text.size(); };
  for (;;) {
    auto word = words.next();
    if (!word || !whole(*word)) return {std::nullopt, cut};
    if (*word == "Creator" || *word == "creator" || *word == "Version" || *word == "version") {
      // A GML header line: skip its value, which may be a quoted text with
      // blanks in it.
      auto value = words.next();
      if (!value) return {std::nullopt, cut};
      if (value->starts_with('"') && (value->size() == 1 || !value->ends_with('"'))) {
        for (;;) {
          auto more = words.next();
          if (!more) return {std::nullopt, cut};
          if (more->ends_with('"')) break;
        }
      }
      continue;
    }
    if (*word == "graph") {
      auto after = words.next();
      if (!after) return {std::nullopt, cut};
      if (after->starts_with('[')) return {SourceKind::Gml};
      return {};
    }
    if (*word == "graph[") return {SourceKind::Gml};
    std::string lower = detail::ascii_lower(*word);
    if (lower.starts_with("*vertices") || lower.starts_with("*network")) return {SourceKind::Pajek};
    return {};
  }
}

// How far detection reads into a content whose comments run on: a file of
// more than this many bytes of comments first is told by its name or
// --format.
constexpr std::size_t kMaxKindSampleBytes = 64u << 20;

// Up to `limit` bytes of the content from its first line that is neither
// blank nor a comment (`#`, `%`) into `out`, and `cut` when the content
// runs on past them. Read as a stream, so that comments or white space of
// any length before it cost no memory.
core::Status content_head(std::filesystem::path const& path, std::size_t limit, std::string& out, bool& cut) {
  ORBEL_TRY(auto input, open_input(path, make_byte_counter()));
  out.clear();
  cut = false;
  std::string chunk(1u << 20, '\0');
  bool line_start = true, in_comment = false, found = false;
  for (;;) {
    auto got = input.read(std::span<char>(chunk.data(), chunk.size()));
    if (!got) return std::unexpected(wrap_input_read_error(path, got.error()));
    if (*got == 0) return {};
    std::string_view bytes(chunk.data(), *got);
    std::size_t at = 0;
    for (; !found && at < bytes.size(); ++at) {
      char const c = bytes[at];
      if (c == '\n') {
        line_start = true;
        in_comment = false;
      } else if (in_comment || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        continue;
      } else if (line_start && (c == '#' || c == '%')) {
        in_comment = true;
      } else {
        found = true;
        break;
      }
    }
    if (!found) continue;
    out.append(bytes.substr(at, limit - out.size()));
    if (out.size() >= limit) {
      cut = true;
      return {};
    }
  }
}

}  // namespace

std::optional<SourceKind> sniff_source_content(std::string_view sample) { return sniff_head(sample, false).kind; }

core::Result<SourceKind> detect_source_kind(std::filesystem::path const& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return std::unexpected(core::CoreError::validation(
        fmt::format("{} is a folder; import takes a file ({})", core::path_text(path), kSupportedFormats)));
  // The head is read again, larger, while leading comments or an XML
  // prolog fill it: a copy of a stream has no name to go by.
  HeadKind head;
  std::size_t limit = kKindSampleBytes;
  for (;;) {
    auto sample = read_input_head(path, limit);
    if (!sample) return std::unexpected(std::move(sample).error());
    head = sniff_head(*sample, sample->size() == limit);
    if (head.kind) return *head.kind;
    if (!head.needs_more || limit >= kMaxKindSampleBytes) break;
    limit = std::min(limit * 8, kMaxKindSampleBytes);
  }
  // Comments or white space past the largest head: the content after them
  // tells, wherever it begins.
  if (head.needs_more) {
    std::string content;
    bool cut = false;
    ORBEL_TRY_VOID(content_head(path, kKindSampleBytes, content, cut));
    head = sniff_head(content, cut);
    if (head.kind) return *head.kind;
  }
  auto ext = path_extension_lower(path).value_or("");
  if (ext == "graphml") return SourceKind::GraphMl;
  if (ext == "gexf") return SourceKind::Gexf;
  if (ext == "gml") return SourceKind::Gml;
  if (ext == "net" || ext == "paj" || ext == "pajek") return SourceKind::Pajek;
  if (ext == "json" || ext == "jsonl" || ext == "ndjson") return std::unexpected(not_node_link_nor_manifest(path));
  // An XML prolog that runs on past the largest head: read as an edge list
  // it would be a graph of markup.
  if (head.needs_more)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{}: the first {} MiB of its content do not tell its format; give --format (edge-list, graphml, gexf, gml, "
        "pajek, node-link or table-set)",
        core::path_text(path), kMaxKindSampleBytes >> 20)));
  return SourceKind::EdgeList;
}

core::CoreError not_node_link_nor_manifest(std::filesystem::path const& path) {
  return core::CoreError::validation(fmt::format(
      "{}: not a JSON object with `nodes` and `links`/`edges` arrays, nor a table-set manifest (a JSONL table is "
      "imported through a manifest that points to it). Supported: {}",
      core::path_text(path), kSupportedFormats));
}

}  // namespace orbel::import
