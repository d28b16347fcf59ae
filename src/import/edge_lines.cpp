#include "import/edge_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/try.hpp"
#include "import/convert.hpp"
#include "import/number_forms.hpp"
#include "import/numbers.hpp"
#include "import/text.hpp"

namespace orbel::import {

using core::Status;
using store::PropKind;
using store::PropValue;

std::optional<double> edge_list_float(std::string_view text) {
  text = detail::trim_unicode(text);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // NaN and infinity as writers spell them: `nan`, `NaN`, `inf`, `+INF`
  // (networkx's GML), `-Infinity` (Python's json), in any case.
  {
    std::string_view word = text;
    bool const negative = word.starts_with('-');
    if (word.starts_with('-') || word.starts_with('+')) word.remove_prefix(1);
    std::string const lower = detail::ascii_lower(word);
    if (lower == "nan" && word.size() == text.size()) return std::numeric_limits<double>::quiet_NaN();
    if (lower == "inf" || lower == "infinity") return negative ? -kInf : kInf;
  }
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return parse_decimal_f64(text);
}

namespace {

void append_i64_key(std::string& out, std::int64_t v) {
  const std::uint64_t u = static_cast<std::uint64_t>(v) ^ (1ull << 63);
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(u >> (8 * (7 - i)));
  out.append(b, 8);
}

// Appends the endpoint key of `field` (behind its side's prefix in a
// bipartite file), or says why it is not one.
std::expected<void, LineFailure> append_key(std::string_view field, store::IdType id_type, std::string_view prefix,
                                            std::string& out) {
  if (id_type == store::IdType::I64) {
    auto v = canonical_int(field);
    if (!v) return std::unexpected(LineFailure(IdConflict{core::lossy_utf8(field), 0}));
    append_i64_key(out, *v);
    return {};
  }
  if (field.empty()) return std::unexpected(LineFailure(LineMessage{"an empty node ID", 0}));
  if (!detail::is_valid_utf8(field)) return std::unexpected(LineFailure(LineMessage{"a node ID that is not UTF-8", 0}));
  out.append(prefix);
  out.append(field);
  return {};
}

std::optional<bool> bool_word(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

bool is_number_kind(PropKind kind) {
  return kind == PropKind::I64 || kind == PropKind::U64 || kind == PropKind::F32 || kind == PropKind::F64;
}

std::expected<PropValue, LineFailure> convert_extra(std::string_view text, ExtraColumn const& column,
                                                    std::size_t index, Dialect const& dialect, ConvertedLines& out) {
  if (text.empty()) return PropValue(PropValue::Null{});
  if (auto word = missing_word_index(text, dialect, column.ty.kind)) {
    std::size_t const words = dialect.null_words.size();
    if (out.missing_words.size() < dialect.extra.size() * words) out.missing_words.resize(dialect.extra.size() * words, 0);
    ++out.missing_words[index * words + *word];
    return PropValue(PropValue::Null{});
  }
  if (!detail::is_valid_utf8(text)) {
    return std::unexpected(LineFailure(LineMessage{fmt::format("column `{}` is not UTF-8", column.name), 0}));
  }
  auto conflict = [&] { return std::unexpected(LineFailure(ColumnConflict{std::string(text), index, 0})); };
  // A code past the sample makes its number column text (settle_column_types).
  if (is_number_kind(column.ty.kind) && is_leading_zero_integer(text)) return conflict();
  switch (column.ty.kind) {
    case PropKind::Bool: {
      auto b = bool_word(text);
      if (!b) return conflict();
      return PropValue(PropValue::Bool{*b});
    }
    case PropKind::I64: {
      auto v = column.form.plain() ? canonical_int(text) : read_number(text, column.form).value_or(ReadNumber{}).integer;
      if (!v) return conflict();
      return PropValue(PropValue::I64{*v});
    }
    case PropKind::F32:
    case PropKind::F64: {
      std::optional<double> v;
      if (column.form.plain()) {
        v = edge_list_float(text);
      } else if (auto read = read_number(text, column.form)) {
        v = read->value;
      } else if (forms_reading(text) == kAllForms) {
        v = edge_list_float(text);  // NaN and infinity words
      }
      if (!v) return conflict();
      return PropValue(PropValue::F64{*v});
    }
    case PropKind::Utf8:
    case PropKind::Categorical:
      return PropValue(PropValue::Str{std::string(text)});
    case PropKind::U64: {
      // As for int64 columns, only canonical digits: "007" is text.
      auto v = canonical_u64(text);
      if (!v) return conflict();
      return PropValue(PropValue::U64{*v});
    }
    case PropKind::Timestamp: {
      // The store takes these columns as integers only, so the text is
      // converted here, where a bad value can still name its line.
      auto v = convert_cell(RawCell::text(text), column.ty, true, {});
      if (!v) {
        return std::unexpected(LineFailure(LineMessage{fmt::format("column `{}`: {}", column.name, v.error()), 0}));
      }
      return std::move(*v);
    }
  }
  return conflict();
}

}  // namespace

std::expected<void, LineFailure> convert_line(std::span<const std::string_view> fields, Dialect const& dialect,
                                              std::uint64_t line, ConvertedLines& out) {
  if (is_empty_record(fields)) return {};
  if (dialect.index_column && !fields.empty()) fields = fields.subspan(1);
  // The header again further down, as two exports joined end to end leave
  // it: no edge, and its words are no values of the columns. Each export
  // may have begun with a byte order mark, and written its names in
  // another case (`Source,Target` and `source,target`).
  if (dialect.header && fields.size() == dialect.header->size() && !fields.empty() &&
      detail::equal_ignoring_case(detail::trim_blank(detail::without_bom(detail::trim_blank(fields[0]))),
                                  dialect.header->front())) {
    bool same = true;
    for (std::size_t k = 1; k < fields.size() && same; ++k)
      same = detail::equal_ignoring_case(detail::trim_blank(fields[k]), (*dialect.header)[k]);
    if (same) {
      ++out.header_lines;
      return {};
    }
  }
  if (fields.size() > dialect.width) {
    return std::unexpected(
        LineFailure(LineMessage{wider_row_refusal(fields.size(), dialect), 0}));
  }
  const std::size_t key_mark = out.key_bytes.size();
  const std::size_t value_mark = out.values.size();
  auto undo = [&] {
    out.key_bytes.resize(key_mark);
    out.values.resize(value_mark, PropValue(PropValue::Null{}));
  };
  // The plain layout reads fields 0 and 1 and the extras after them; a
  // header that placed the endpoints elsewhere maps each through the
  // dialect's field numbers (the test is one per line, the map fixed).
  const bool moved = dialect.endpoints_moved();
  const std::size_t sf = moved ? dialect.source_field : 0;
  const std::size_t tf = moved ? dialect.target_field : 1;
  std::string_view source = sf < fields.size() ? fields[sf] : std::string_view();
  // A line of one field is a lone node.
  const bool has_target = fields.size() >= 2 && tf < fields.size();
  if (is_missing_endpoint(source, dialect) || (has_target && is_missing_endpoint(fields[tf], dialect))) {
    if (out.endpointless++ == 0) out.first_endpointless = line;
    return {};
  }
  // A bipartite file's side is its column's, whichever the options make the
  // source: the first column is the left side.
  auto side_prefix = [&](std::size_t field) {
    return !dialect.bipartite ? std::string_view() : field == 0 ? kLeftSidePrefix : kRightSidePrefix;
  };
  std::string_view const source_prefix = side_prefix(sf);
  std::string_view const target_prefix = side_prefix(tf);
  if (auto r = append_key(source, dialect.id_type, source_prefix, out.key_bytes); !r) {
    undo();
    return r;
  }
  if (!has_target && dialect.width >= 2 && out.lone_nodes++ == 0) out.first_lone_node = line;
  const auto source_end = static_cast<std::uint32_t>(out.key_bytes.size());
  if (has_target) {
    if (auto r = append_key(fields[tf], dialect.id_type, target_prefix, out.key_bytes); !r) {
      undo();
      return r;
    }
  }
  const auto target_end = static_cast<std::uint32_t>(out.key_bytes.size());
  for (std::size_t k = 0; k < dialect.extra.size(); ++k) {
    const std::size_t f = moved ? dialect.extra_fields[k] : k + 2;
    if (fields.size() < 2 || f >= fields.size()) {
      out.values.emplace_back(PropValue::Null{});
      continue;
    }
    auto v = convert_extra(fields[f], dialect.extra[k], k, dialect, out);
    if (!v) {
      undo();
      return std::unexpected(std::move(v).error());
    }
    out.values.push_back(std::move(*v));
  }
  out.key_ends.push_back(source_end);
  out.key_ends.push_back(target_end);
  // Hashing here, on the pool, keeps it off the feeding thread. Integer keys
  // are hashed only if they meet a TextIdTable (resolve_known_keys).
  if (dialect.id_type != store::IdType::I64) {
    std::string_view keys = out.key_bytes;
    out.key_hashes.push_back(hash_id_text(keys.substr(key_mark, source_end - key_mark)));
    out.key_hashes.push_back(target_end > source_end ? hash_id_text(keys.substr(source_end, target_end - source_end))
                                                      : 0);
  }
  ++out.lines;
  return {};
}

std::expected<void, LineFailure> append_lone_node(std::string_view id, std::string_view prefix, Dialect const& dialect,
                                                  ConvertedLines& out) {
  std::size_t const key_mark = out.key_bytes.size();
  if (auto r = append_key(id, dialect.id_type, prefix, out.key_bytes); !r) {
    out.key_bytes.resize(key_mark);
    return r;
  }
  auto const end = static_cast<std::uint32_t>(out.key_bytes.size());
  out.key_ends.push_back(end);
  out.key_ends.push_back(end);
  if (dialect.id_type != store::IdType::I64) {
    out.key_hashes.push_back(hash_id_text(std::string_view(out.key_bytes).substr(key_mark)));
    out.key_hashes.push_back(0);
  }
  out.values.resize(out.values.size() + dialect.extra.size(), PropValue(PropValue::Null{}));
  ++out.lines;
  return {};
}

void PassTallies::add(ConvertedLines const& lines, std::uint64_t first_line) {
  if (missing_words.size() < lines.missing_words.size()) missing_words.resize(lines.missing_words.size(), 0);
  for (std::size_t i = 0; i < lines.missing_words.size(); ++i) missing_words[i] += lines.missing_words[i];
  comment_lines += lines.comment_lines;
  header_lines += lines.header_lines;
  if (lines.endpointless > 0 && endpointless == 0) first_endpointless = first_line + lines.first_endpointless;
  endpointless += lines.endpointless;
  if (lines.lone_nodes > 0 && lone_nodes == 0) first_lone_node = first_line + lines.first_lone_node;
  lone_nodes += lines.lone_nodes;
}

namespace {

void hash_keys(ConvertedLines& lines) {
  const std::size_t keys = 2 * lines.lines;
  if (lines.key_hashes.size() == keys) return;
  lines.key_hashes.resize(keys);
  std::string_view bytes = lines.key_bytes;
  std::uint32_t start = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::uint32_t end = lines.key_ends[k];
    lines.key_hashes[k] = end > start ? hash_id_text(bytes.substr(start, end - start)) : 0;
    start = end;
  }
}

void resolve_dense(DenseIdTable const& ids, ConvertedLines& lines) {
  const std::size_t keys = 2 * lines.lines;
  lines.known.resize(keys);
  lines.missed.clear();
  char const* bytes = lines.key_bytes.data();
  // Integer keys are 8 bytes each, a lone node's target none. The array is
  // larger than the cache for a million nodes, so the slots of the keys a
  // few lines ahead are fetched first.
  constexpr std::size_t kAhead = 16;
  auto slot_ahead = [&](std::size_t k) {
    const std::uint32_t begin = k == 0 ? 0 : lines.key_ends[k - 1];
    if (lines.key_ends[k] > begin) ids.prefetch(integer_key_value(std::string_view(bytes + begin, 8)));
  };
  for (std::size_t k = 0; k < std::min(keys, kAhead); ++k) slot_ahead(k);
  std::uint32_t start = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    if (k + kAhead < keys) slot_ahead(k + kAhead);
    const std::uint32_t end = lines.key_ends[k];
    std::uint32_t index = kUnknownKey;
    if (end > start) {
      index = ids.lookup(integer_key_value(std::string_view(bytes + start, 8)));
      if (index == kUnknownKey) lines.missed.push_back(static_cast<std::uint32_t>(k));
    }
    lines.known[k] = index;
    start = end;
  }
}

void resolve_hashed(TextIdTable const& ids, ConvertedLines& lines) {
  hash_keys(lines);
  // A probe misses the cache three times (slot, offsets, bytes), so the keys
  // ahead are fetched in steps: the slots 3 * kStep keys ahead, the offsets
  // of the texts those slots name 2 * kStep ahead, their bytes kStep ahead.
  constexpr std::size_t kStep = 8;
  const std::size_t keys = 2 * lines.lines;
  lines.known.resize(keys);
  lines.missed.clear();
  auto const& hashes = lines.key_hashes;
  for (std::size_t k = 0; k < std::min(keys, 3 * kStep); ++k) ids.prefetch(hashes[k]);
  std::string_view bytes = lines.key_bytes;
  std::uint32_t start = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    if (k + 3 * kStep < keys) ids.prefetch(hashes[k + 3 * kStep]);
    if (k + 2 * kStep < keys) ids.prefetch_text(hashes[k + 2 * kStep]);
    if (k + kStep < keys) ids.prefetch_bytes(hashes[k + kStep]);
    const std::uint32_t end = lines.key_ends[k];
    std::uint32_t index = kUnknownKey;
    if (end > start) {
      auto hit = ids.lookup_hashed(bytes.substr(start, end - start), hashes[k]);
      if (hit.found) {
        index = hit.index;
      } else {
        lines.missed.push_back(static_cast<std::uint32_t>(k));
      }
    }
    lines.known[k] = index;
    start = end;
  }
}

Status push_edges(GraphSink& sink, ConvertedLines const& lines, std::size_t extra_columns);

}  // namespace

void resolve_known_keys(GraphSink const& sink, ConvertedLines& lines) {
  if (sink.dense_ids) {
    resolve_dense(*sink.dense_ids, lines);
  } else {
    resolve_hashed(sink.ids, lines);
  }
}

Status feed_lines(GraphSink& sink, ConvertedLines& lines, Dialect const& dialect) {
  std::size_t const extra_columns = dialect.extra.size();
  // A new node of a bipartite file gets the side its key's prefix names.
  PropValue const sides[2] = {PropValue(PropValue::Str{"left"}), PropValue(PropValue::Str{"right"})};
  auto properties = [&](std::string_view key) -> std::optional<std::span<const PropValue>> {
    if (!dialect.bipartite) return std::nullopt;
    return std::span<const PropValue>(&sides[key.starts_with(kLeftSidePrefix) ? 0 : 1], 1);
  };
  // Node rows and edge rows are separate streams, so the missed keys are
  // interned in line order first (the node order of a line-by-line feed),
  // with their slots fetched a few keys ahead.
  constexpr std::size_t kAhead = 16;
  std::string_view bytes = lines.key_bytes;
  auto const& missed = lines.missed;
  std::size_t j = 0;
  if (sink.dense_ids) {
    auto key_at = [&](std::uint32_t k) { return bytes.substr(k == 0 ? 0 : lines.key_ends[k - 1], 8); };
    for (; j < missed.size(); ++j) {
      if (j + kAhead < missed.size()) sink.dense_ids->prefetch(integer_key_value(key_at(missed[j + kAhead])));
      const std::uint32_t k = missed[j];
      auto key = key_at(k);
      auto hit = sink.dense_ids->intern(integer_key_value(key));
      if (!hit) break;
      if (!hit->found) ORBEL_TRY_VOID(sink_push_node(sink, key, properties(key), std::nullopt));
      lines.known[k] = hit->index;
    }
    if (j == missed.size()) return push_edges(sink, lines, extra_columns);
    // Too sparse for the dense table: the rest, and every later key, go
    // through the hash table.
    sink_leave_dense_ids(sink);
  }
  hash_keys(lines);
  for (std::size_t a = j; a < std::min(missed.size(), j + kAhead); ++a) sink.ids.prefetch(lines.key_hashes[missed[a]]);
  for (; j < missed.size(); ++j) {
    if (j + kAhead < missed.size()) sink.ids.prefetch(lines.key_hashes[missed[j + kAhead]]);
    const std::uint32_t k = missed[j];
    const std::uint32_t begin = k == 0 ? 0 : lines.key_ends[k - 1];
    auto key = bytes.substr(begin, lines.key_ends[k] - begin);
    auto hit = sink.ids.intern_hashed(key, lines.key_hashes[k]);
    if (!hit.found) ORBEL_TRY_VOID(sink_push_node(sink, key, properties(key), std::nullopt));
    lines.known[k] = hit.index;
  }
  return push_edges(sink, lines, extra_columns);
}

namespace {

Status push_edges(GraphSink& sink, ConvertedLines const& lines, std::size_t extra_columns) {
  auto lone = [&](std::size_t i) { return lines.key_ends[2 * i + 1] == lines.key_ends[2 * i]; };
  if (extra_columns == 0) {
    // Without values the edges go to the sink in one call.
    std::vector<std::uint32_t> sources, targets;
    sources.reserve(lines.lines);
    targets.reserve(lines.lines);
    for (std::size_t i = 0; i < lines.lines; ++i) {
      if (lone(i)) continue;
      sources.push_back(lines.known[2 * i]);
      targets.push_back(lines.known[2 * i + 1]);
    }
    return sink_push_plain_edges(sink, sources, targets);
  }
  for (std::size_t i = 0; i < lines.lines; ++i) {
    if (lone(i)) continue;
    std::span<const PropValue> values(lines.values.data() + i * extra_columns, extra_columns);
    ORBEL_TRY_VOID(sink_push_edge(sink, lines.known[2 * i], lines.known[2 * i + 1], values));
  }
  return {};
}

}  // namespace

}  // namespace orbel::import
