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
                                            "tripid", "record_id", "recordid",
                                            // The writers' own names of a row index, as name_key gives
                                            // them: pandas' read_csv of an unnamed index (and of a second
                                            // one), its reset_index, readr's, tibble's.
                                            "unnamed:_0", "unnamed:_0.1", "level_0", "...1", "rownames", "rowname"};

// The graph database's bulk import headers: `name:type` (`since:int`,
// `tags:string[]`), and its keywords `:START_ID` and `:END_ID` with an ID
// group (`:START_ID(Person)`), `:TYPE`, `:ID`, `:LABEL`, `:IGNORE`, which
// may follow a name too (`person:START_ID(Person)`).
constexpr std::string_view kTypedKeywords[] = {"ID", "START_ID", "END_ID", "TYPE", "LABEL", "IGNORE"};
constexpr std::string_view kTypedTypes[] = {"int",  "long",      "float", "double",        "boolean",  "byte",
                                            "short", "char",     "string", "point",        "date",     "localtime",
                                            "time", "localdatetime", "datetime", "duration"};

struct TypedCell {
  std::string_view name;     // before the colon; may be empty
  std::string_view keyword;  // a keyword, or empty for a type
};

std::optional<TypedCell> typed_cell(std::string_view cell) {
  auto const colon = cell.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view const name = cell.substr(0, colon);
  std::string_view what = cell.substr(colon + 1);
  if (what.ends_with(')')) {
    auto const open = what.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    what = what.substr(0, open);
    if (what != "ID" && what != "START_ID" && what != "END_ID") return std::nullopt;
  }
  if (std::find(std::begin(kTypedKeywords), std::end(kTypedKeywords), what) != std::end(kTypedKeywords))
    return TypedCell{name, what};
  if (what.ends_with("[]")) what.remove_suffix(2);
  std::string const type = detail::ascii_lower(what);
  if (name.empty() || std::find(std::begin(kTypedTypes), std::end(kTypedTypes), type) == std::end(kTypedTypes))
    return std::nullopt;
  return TypedCell{name, {}};
}

// A header cell with "#" and "%" removed from its front, trimmed.
std::string_view bare_cell(std::string_view cell) {
  std::size_t i = 0;
  while (i < cell.size() && (cell[i] == '#' || cell[i] == '%')) ++i;
  return detail::trim_unicode(cell.substr(i));
}

}  // namespace

std::string column_name(std::string_view cell) {
  std::string_view const bare = bare_cell(cell);
  if (auto const typed = typed_cell(bare)) return std::string(typed->name.empty() ? typed->keyword : typed->name);
  return std::string(bare);
}

std::string name_key(std::string_view cell) {
  std::string const lowered = detail::ascii_lower(column_name(cell));
  std::string key;
  key.reserve(lowered.size());
  for (char c : lowered) {
    bool const gap = c == ' ' || c == '-' || c == '_';
    if (!gap) key.push_back(c);
    else if (key.empty() || key.back() != '_') key.push_back('_');
  }
  return key;
}

EndpointEnd endpoint_end(std::string_view cell) {
  if (auto const typed = typed_cell(bare_cell(cell))) {
    if (typed->keyword == "START_ID") return EndpointEnd::Source;
    if (typed->keyword == "END_ID") return EndpointEnd::Target;
    if (!typed->keyword.empty()) return EndpointEnd::None;
  }
  std::string const name = name_key(cell);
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
  std::string const name = name_key(cell);
  return std::find(std::begin(kUndirectedEndNames), std::end(kUndirectedEndNames), name) !=
         std::end(kUndirectedEndNames);
}

bool is_row_id_name(std::string_view cell) {
  if (endpoint_end(cell) != EndpointEnd::None) return false;
  std::string const name = name_key(cell);
  return std::find(std::begin(kRowIdNames), std::end(kRowIdNames), name) != std::end(kRowIdNames);
}

bool is_time_word(std::string_view name) {
  return std::find(kTimeWords.begin(), kTimeWords.end(), name_key(name)) != kTimeWords.end();
}

std::optional<store::WeightKind> weight_word(std::string_view name) {
  std::string const key = name_key(name);
  auto const word = std::find_if(std::begin(kWeightWords), std::end(kWeightWords),
                                 [&](WeightWord const& w) { return w.word == key; });
  if (word == std::end(kWeightWords)) return std::nullopt;
  return word->kind;
}

}  // namespace orbel::import
