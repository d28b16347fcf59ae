#include "import/column_words.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "import/text.hpp"

namespace orbel::import {

namespace {

// The endpoint names that say which end they are. The strong ones name an
// endpoint and nothing else; the weak ones (single letters, start and end)
// may be other columns too (a contact's start and end time), so they place
// the endpoints only where no strong name does, and two of them are no
// conflict. "head", "tail", "in" and "out" are read by position only, as
// tools disagree on their direction.
constexpr std::string_view kSourceNames[] = {"source", "src", "from", "node1", "node_1", "nodea", "node_a",
                                             "id1", "source_id", "sourceid", "fromnodeid", "from_id", "sender"};
constexpr std::string_view kTargetNames[] = {"target", "dst", "dest", "to", "node2", "node_2", "nodeb", "node_b",
                                             "id2", "target_id", "targetid", "tonodeid", "to_id", "receiver"};
constexpr std::string_view kWeakSourceNames[] = {"u", "i", "start", "left"};
constexpr std::string_view kWeakTargetNames[] = {"v", "j", "end", "right"};

constexpr std::array<std::string_view, 11> kTimeWords = {"timestamp", "unix_time", "time",       "t",
                                                         "ts",        "date",      "unixts",     "datetime",
                                                         "epoch",     "created_at", "created"};

struct WeightWord {
  std::string_view word;
  store::WeightKind kind;
};
constexpr WeightWord kWeightWords[] = {
    {"n", store::WeightKind::Count},          {"freq", store::WeightKind::Count},
    {"count", store::WeightKind::Count},      {"times", store::WeightKind::Count},
    {"frequency", store::WeightKind::Count},  {"sim", store::WeightKind::Similarity},
    {"similarity", store::WeightKind::Similarity}, {"w", store::WeightKind::Strength},
    {"wt", store::WeightKind::Strength},      {"value", store::WeightKind::Strength},
    {"score", store::WeightKind::Strength},   {"weight", store::WeightKind::Strength},
    {"weights", store::WeightKind::Strength}, {"strength", store::WeightKind::Strength},
    {"len", store::WeightKind::Distance},     {"dist", store::WeightKind::Distance},
    {"length", store::WeightKind::Distance},  {"distance", store::WeightKind::Distance},
    {"cost", store::WeightKind::Cost},
    // Measures tables name by what they count or carry.
    {"bytes", store::WeightKind::Count},      {"packets", store::WeightKind::Count},
    {"calls", store::WeightKind::Count},      {"amount", store::WeightKind::Strength},
    {"flow", store::WeightKind::Strength},    {"volume", store::WeightKind::Strength},
    {"gewicht", store::WeightKind::Strength}, {"poids", store::WeightKind::Strength},
    {"meters", store::WeightKind::Distance},  {"metres", store::WeightKind::Distance},
};


// An end's word and what the column holds of it (`source_node`,
// `from_account`, `a_id`, the graph database export's `:START_ID`), and the
// words of travel tables (`origin`, `destination`) and German ones: names
// that say which end they are as plainly as `source` does.
constexpr std::string_view kSourceWords[] = {"source", "src", "from", "start", "origin", "orig", "sender", "a"};
constexpr std::string_view kTargetWords[] = {"target", "dst", "dest", "to", "end", "destination", "receiver", "b"};
constexpr std::string_view kEndSuffixes[] = {"node", "account", "id", "user", "vertex", "node_id", "account_id",
                                             "user_id", "acct", "station", "stop", "airport", "city"};
constexpr std::string_view kSourceWordsAlone[] = {"origin", "quelle", "von"};
constexpr std::string_view kTargetWordsAlone[] = {"destination", "ziel", "nach"};

bool is_end_word_with_suffix(std::string_view name, std::span<const std::string_view> words) {
  for (auto w : words) {
    if (!name.starts_with(w) || name.size() <= w.size() + 1) continue;
    char const sep = name[w.size()];
    if (sep != '_' && sep != ' ' && sep != '-' && sep != '.') continue;
    std::string_view const rest = name.substr(w.size() + 1);
    if (std::find(std::begin(kEndSuffixes), std::end(kEndSuffixes), rest) != std::end(kEndSuffixes)) return true;
  }
  return false;
}

// "head", "tail", "in" and "out" name endpoints that tools direct either
// way, so they place them by position only.
constexpr std::string_view kUndirectedEndNames[] = {"head", "tail", "in", "out"};

// The words a header names a row's or an edge's own ID by.
constexpr std::string_view kRowIdNames[] = {"id",      "key",    "index",   "row",       "rowid",    "row_id",
                                            "edgeid",  "edge_id", "eid",    "link_id",   "linkid",   "trip_id",
                                            "tripid", "record_id", "recordid"};

}  // namespace

// A header cell as a column name: leading "#" and "%" removed, then trimmed.
std::string column_name(std::string_view cell) {
  std::size_t i = 0;
  while (i < cell.size() && (cell[i] == '#' || cell[i] == '%')) ++i;
  return std::string(detail::trim_unicode(cell.substr(i)));
}

EndpointEnd endpoint_end(std::string_view cell) {
  std::string name = detail::ascii_lower(column_name(cell));
  auto in = [&](auto const& names) { return std::find(std::begin(names), std::end(names), name) != std::end(names); };
  if (in(kSourceNames)) return EndpointEnd::Source;
  if (in(kTargetNames)) return EndpointEnd::Target;
  if (in(kWeakSourceNames)) return EndpointEnd::WeakSource;
  if (in(kWeakTargetNames)) return EndpointEnd::WeakTarget;
  std::string_view bare = name;
  if (bare.starts_with(':')) bare.remove_prefix(1);
  if (std::find(std::begin(kSourceWordsAlone), std::end(kSourceWordsAlone), bare) != std::end(kSourceWordsAlone) ||
      is_end_word_with_suffix(bare, kSourceWords))
    return EndpointEnd::Source;
  if (std::find(std::begin(kTargetWordsAlone), std::end(kTargetWordsAlone), bare) != std::end(kTargetWordsAlone) ||
      is_end_word_with_suffix(bare, kTargetWords))
    return EndpointEnd::Target;
  return EndpointEnd::None;
}

// Whether a header word names an endpoint, of either end or by position:
// the one vocabulary the header and the endpoint rules share.
bool is_endpoint_name(std::string_view cell) {
  if (endpoint_end(cell) != EndpointEnd::None) return true;
  std::string const name = detail::ascii_lower(column_name(cell));
  return std::find(std::begin(kUndirectedEndNames), std::end(kUndirectedEndNames), name) !=
         std::end(kUndirectedEndNames);
}

bool is_row_id_name(std::string_view cell) {
  if (endpoint_end(cell) != EndpointEnd::None) return false;
  std::string const name = detail::ascii_lower(column_name(cell));
  return std::find(std::begin(kRowIdNames), std::end(kRowIdNames), name) != std::end(kRowIdNames);
}

bool is_time_word(std::string_view lowered) {
  return std::find(kTimeWords.begin(), kTimeWords.end(), lowered) != kTimeWords.end();
}

std::optional<store::WeightKind> weight_word(std::string_view lowered) {
  auto const word = std::find_if(std::begin(kWeightWords), std::end(kWeightWords),
                                 [&](WeightWord const& w) { return w.word == lowered; });
  if (word == std::end(kWeightWords)) return std::nullopt;
  return word->kind;
}

}  // namespace orbel::import
