// Roles: a row index known by its writer's shape, the endpoint columns (by
// the options, the header's names or position), the IDs' type, and the
// weight column.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "import/column_words.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

namespace {

// The names pandas gives an index column it writes without a name of its
// own: none (to_csv), or "Unnamed: N" (read_csv of such a file).
bool is_pandas_unnamed(std::string_view cell) {
  std::string_view name = detail::trim_unicode(cell);
  if (name.empty()) return true;
  if (!name.starts_with("Unnamed: ")) return false;
  name.remove_prefix(9);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `name` (column N) as messages show a column, N counted over the file's
// columns (an index column included).
std::string shown_column(Dialect const& d, std::size_t k) {
  std::size_t const shift = d.index_column ? 2 : 1;
  std::string const name = d.header && k < d.header->size() ? column_name((*d.header)[k]) : std::string();
  return name.empty() ? fmt::format("column {}", k + shift) : fmt::format("`{}` (column {})", name, k + shift);
}

std::string listed_columns(Dialect const& d, std::vector<bool> const& which) {
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < which.size(); ++k)
    if (which[k]) shown.push_back(shown_column(d, k));
  if (shown.size() == 1) return shown.front();
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i)
    out += (i == 0 ? "" : i + 1 == shown.size() ? " and " : ", ") + shown[i];
  return out;
}

// The columns whose every value (at least one) is a full date or time. A
// bare number is no time by its range: four digits are student numbers,
// seconds and prices as often as years, so only a time word names such a
// column (below).
std::vector<bool> time_columns(std::span<const std::vector<std::string_view>> body, Dialect const& d) {
  std::vector<bool> timed(d.width, false);
  for (std::size_t k = 0; k < d.width; ++k) {
    bool any = false, dates = true;
    for (auto const& row : body) {
      if (k >= row.size() || row[k].empty()) continue;
      any = true;
      if (!is_date_or_time_text(row[k])) {
        dates = false;
        break;
      }
    }
    timed[k] = any && dates;
  }
  // Under a header, integers in a column a time word names (`ts`, `year`).
  if (d.header) {
    for (std::size_t k = 0; k < d.width && k < d.header->size(); ++k) {
      std::string const h = detail::ascii_lower(column_name((*d.header)[k]));
      bool const word = h == "year" || h == "years" || is_time_word(h);
      // A letter is as much an end's name (`s,t`) as a time's: among the
      // first two columns, position places the endpoints.
      if (!word || timed[k] || (h.size() == 1 && k < 2)) continue;
      bool any = false, ints = true;
      for (auto const& row : body) {
        if (k >= row.size() || row[k].empty()) continue;
        any = true;
        if (!canonical_int(row[k])) {
          ints = false;
          break;
        }
      }
      timed[k] = any && ints;
    }
  }
  return timed;
}

// The columns the header names a row or edge ID (`id`, `edge_id`,
// `trip_id`), so no endpoints, whatever their values: how often values
// recur says nothing of a column's role (a `user,item,rating` table holds
// each user once). Without a header no column is named one.
std::vector<bool> id_columns(Dialect const& d) {
  std::vector<bool> ids(d.width, false);
  if (!d.header) return ids;
  for (std::size_t k = 0; k < d.width && k < d.header->size(); ++k) {
    ids[k] = is_row_id_name((*d.header)[k]);
  }
  return ids;
}

// Whether column `k` holds an integer on every row, none twice and none
// that stands in another column: a row ID's or an event time's shape, but
// also that of sources listed once each, so it only adds a note.
bool own_integer_column(std::span<const std::vector<std::string_view>> body, std::size_t k, std::size_t width) {
  if (body.size() < 3) return false;
  std::unordered_set<std::string_view> own, others;
  for (auto const& row : body) {
    if (k >= row.size() || !canonical_int(row[k]) || !own.insert(row[k]).second) return false;
    for (std::size_t j = 0; j < width && j < row.size(); ++j)
      if (j != k) others.insert(row[j]);
  }
  return std::none_of(own.begin(), own.end(), [&](std::string_view v) { return others.contains(v); });
}

// Whether column `k` holds 0, 1, 2, ... in row order, as pandas writes its
// index without a header: the shape of a source too, so it only adds a note.
bool counts_from_zero(std::span<const std::vector<std::string_view>> body, std::size_t k) {
  if (body.size() < 3) return false;
  std::int64_t expected = 0;
  return std::all_of(body.begin(), body.end(),
                     [&](auto const& row) { return k < row.size() && canonical_int(row[k]) == expected++; });
}

// R's write.table without a header writes each row's name first, quoted
// as R quotes all text (`"1","n14","x19",36.9,2270,"reply"`), then text
// quoted and numbers bare: a quoted integer, none twice, before a quoted
// field and at least two more, one of them an unquoted number, on every
// row (three fields may as well be a source written once each, a target and
// a weight). Under white space the split drops the quotes, so only other
// delimiters show it.
bool r_row_name_shape(std::span<const std::vector<std::string_view>> body, std::span<const std::string_view> records,
                      Delimiter delimiter) {
  if (delimiter == Delimiter::Whitespace || body.size() < 2 || records.size() != body.size()) return false;
  std::unordered_set<std::string_view> names;
  for (std::size_t r = 0; r < body.size(); ++r) {
    auto const& row = body[r];
    // The fields are slices of their record without the quotes around them.
    auto quoted = [&](std::string_view f) {
      auto const begin = records[r].data();
      return std::less<char const*>{}(begin, f.data()) &&
             std::less_equal<char const*>{}(f.data(), begin + records[r].size()) && f.data()[-1] == '"';
    };
    if (row.size() < 4 || !quoted(row[0]) || !quoted(row[1])) return false;
    if (!all_digits(row[0]) || !names.insert(row[0]).second) return false;
    bool const bare_number = std::any_of(row.begin() + 2, row.end(),
                                         [&](std::string_view f) {
                                           return !f.empty() && !quoted(f) && (is_float_like(f) || forms_reading(f) != 0);
                                         });
    if (!bare_number) return false;
  }
  return true;
}

// The first two columns outside `skip`: the endpoints by position.
std::optional<std::pair<std::size_t, std::size_t>> first_open_pair(std::vector<bool> const& skip, std::size_t width) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < width && open.size() < 2; ++k)
    if (!skip[k]) open.push_back(k);
  if (open.size() < 2) return std::nullopt;
  return std::pair{open[0], open[1]};
}

// Where the header places the endpoints, columns in `hidden` named by no
// endpoint word; `named` false when it does not place them.
struct HeaderEndpoints {
  std::size_t source = 0, target = 1;
  bool named = false;
  std::optional<std::string> note;
};

// `header_line` is the line the header stands on, which a refusal names.
std::expected<HeaderEndpoints, std::string> header_endpoints(Dialect const& d, std::vector<bool> const& hidden,
                                                             std::uint64_t header_line) {
  auto const& header = *d.header;
  std::size_t const width = std::min(header.size(), d.width);
  auto end_of = [&](std::size_t k) { return hidden[k] ? EndpointEnd::None : endpoint_end(header[k]); };
  auto lowered = [&](std::size_t k) { return detail::ascii_lower(column_name(header[k])); };
  std::vector<std::size_t> sources, targets, weak_sources, weak_targets, heads, tails;
  for (std::size_t k = 0; k < width; ++k) {
    EndpointEnd const e = end_of(k);
    if (e == EndpointEnd::Source) sources.push_back(k);
    if (e == EndpointEnd::Target) targets.push_back(k);
    if (e == EndpointEnd::WeakSource) weak_sources.push_back(k);
    if (e == EndpointEnd::WeakTarget) weak_targets.push_back(k);
    if (!hidden[k] && lowered(k) == "head") heads.push_back(k);
    if (!hidden[k] && lowered(k) == "tail") tails.push_back(k);
  }
  bool const strong = !sources.empty() || !targets.empty();
  if (!strong && weak_sources.size() == 1 && weak_targets.size() == 1) {
    sources = weak_sources;
    targets = weak_targets;
  }
  auto refuse = [&](char const* end, std::vector<std::size_t> const& at) {
    std::size_t const shift = d.index_column ? 2 : 1;
    return std::unexpected(fmt::format(
        "the header on line {} names two {} columns, `{}` (column {}) and `{}` (column {}); pass --source and "
        "--target to choose",
        header_line, end, column_name(header[at[0]]), at[0] + shift, column_name(header[at[1]]), at[1] + shift));
  };
  auto is_source = [](EndpointEnd e) { return e == EndpointEnd::Source || e == EndpointEnd::WeakSource; };
  auto is_target = [](EndpointEnd e) { return e == EndpointEnd::Target || e == EndpointEnd::WeakTarget; };
  bool const first_two = width >= 2;
  bool const strong_first_two = first_two && end_of(0) == EndpointEnd::Source && end_of(1) == EndpointEnd::Target;
  // Weak names first (`start,end,source,target`, a contact's times) give
  // way to strong ones anywhere.
  bool const weak_first_two = first_two && !strong && is_source(end_of(0)) && is_target(end_of(1));
  HeaderEndpoints out;
  if (strong_first_two || weak_first_two) {
    // The first two are named as the endpoints: other endpoint names are
    // properties (`source,target,from,to` with from and to times), unless
    // one repeats the name of an endpoint or is another strong name of one
    // end (`source,target,dst`).
    for (std::size_t k = 2; k < width; ++k) {
      if (hidden[k]) continue;
      if (lowered(k) == lowered(0)) return refuse("source", {0, k});
      if (lowered(k) == lowered(1)) return refuse("target", {1, k});
      if (!strong_first_two) continue;
      EndpointEnd const e = end_of(k);
      if (e == EndpointEnd::Source && lowered(k) != "from") return refuse("source", {0, k});
      if (e == EndpointEnd::Target && lowered(k) != "to") return refuse("target", {1, k});
    }
    out.named = true;
  } else if (sources.size() > 1) {
    return refuse("source", sources);
  } else if (targets.size() > 1) {
    return refuse("target", targets);
  } else if (sources.size() == 1 && targets.size() == 1) {
    out = HeaderEndpoints{sources[0], targets[0], true, std::nullopt};
  } else if (width >= 2 && sources.size() + targets.size() == 1) {
    // One end named (`weight,source,destination`): the other end is its
    // neighbour, after a source, before a target.
    bool const named_source = !sources.empty();
    std::size_t const k = named_source ? sources[0] : targets[0];
    std::size_t other = named_source ? (k + 1 < width ? k + 1 : k - 1) : (k >= 1 ? k - 1 : k + 1);
    out = HeaderEndpoints{named_source ? k : other, named_source ? other : k, true, std::nullopt};
    // The other end is taken by position, so it is said wherever it stands.
    out.note = fmt::format("the header names only the {} column, {}, so the {} is the column {} it, {}",
                             named_source ? "source" : "target", shown_column(d, k),
                             named_source ? "target" : "source", other > k ? "after" : "before",
                             shown_column(d, other));
  } else if (heads.size() == 1 && tails.size() == 1) {
    // Knowledge-graph triples (`head,relation,tail`) and arcs (`tail,head`)
    // both run from the first of the two to the other.
    std::size_t const a = std::min(heads[0], tails[0]), b = std::max(heads[0], tails[0]);
    out = HeaderEndpoints{a, b, true, std::nullopt};
    out.note = fmt::format("the endpoints are {} and {}, in the order they stand; pass --source and --target to "
                           "choose the other direction",
                           shown_column(d, a), shown_column(d, b));
  }
  return out;
}

}  // namespace

std::expected<void, std::string> find_row_index(SniffState& s) {
  Dialect& d = s.d;
  auto const& options = s.options;
  auto& rows = s.rows;
  auto const& chosen = s.chosen;
  auto const& body = s.body;
  // A row index is known by its writer's shape alone, never by its values
  // (a first column of 0, 1, 2, ... is as often a source): pandas' to_csv
  // and R's write.csv leave the index's header cell empty; R's write.table
  // names every column but its row names, so its header is one field short
  // of the rows; without a header, R quotes each row's name before bare
  // numbers.
  bool const short_header = d.header && d.header->size() + 1 == d.width && d.width >= 3;
  bool const bare = !d.header && d.width >= 3 && body.size() >= 3 && options.header != HeaderOption::No;
  bool index = false;
  bool r_row_names = false;
  if (short_header) {
    // R's shape whatever the row names are (a sorted or subset frame keeps
    // its original ones: `"13"`, `"115"`, or words), quoted or not (as
    // write.table(quote = FALSE) writes them), and pandas' to_csv with
    // index_label=False: every row one field longer than the header.
    index = std::all_of(body.begin(), body.end(), [&](auto const& row) { return row.size() == d.width; });
  } else if (bare) {
    r_row_names = r_row_name_shape(body, chosen, d.delimiter);
    index = r_row_names;
  } else if (d.header && !d.header->empty() && d.header->front().empty() && d.width >= 3) {
    index = true;
  }
  if (index) {
    d.index_column = true;
    if (d.header && !short_header) d.header->erase(d.header->begin());
    d.width -= 1;
    for (std::size_t r = short_header ? 1 : 0; r < rows.size(); ++r)
      if (!rows[r].empty()) rows[r].erase(rows[r].begin());
    bool const blank_lead = short_header && d.delimiter == Delimiter::Whitespace && !chosen.empty() &&
                            (chosen.front().starts_with(' ') || chosen.front().starts_with('\t'));
    decide(d, "index", blank_lead ? "the header line begins with the separator before the first name, the empty cell "
                                    "pandas writes over its index, and every row holds one field more, so the first "
                                    "field of each row is its index and was left out"
                      : short_header ? "the header names one column fewer than every row holds, so the first field "
                                       "of each row is its row name (as R's write.table and pandas' to_csv with "
                                       "index_label=False write them) and was left out"
                      : r_row_names ? "every row begins with a quoted integer of its own before quoted text and "
                                      "unquoted numbers, R's row names (as write.table writes them without a header), "
                                      "so it was left out"
                                 : "the header leaves the first column's name empty, as pandas and R's write.csv write "
                                   "a row index, so it was left out",
           "--source and --target");
  }
  return {};
}

std::expected<void, std::string> place_endpoints(SniffState& s) {
  Dialect& d = s.d;
  auto const& options = s.options;
  auto const& body = s.body;
  auto const header_line = s.header_line;
  auto& order = s.order;
  auto& by_position = s.by_position;
  s.timed = time_columns(body, d);
  auto const& timed = s.timed;
  // The endpoint columns: as the user names them, else as the header names
  // them wherever they stand, else the first two. Moved endpoints leave the
  // other columns as properties in their order, and a pandas index without
  // a name (none, or "Unnamed: 0") out.
  {
    std::optional<std::size_t> src, dst;
    std::optional<std::string> placed_note;  // an endpoint the header does not name
    auto const given = endpoints_from_options(s);
    if (!given) return std::unexpected(given.error());
    if (*given) {
      src = (*given)->first;
      dst = (*given)->second;
    } else if (!d.dict_form) {
      // Columns of full dates or times, or named as times, are no
      // endpoints while another pair is named or stands next: a contact's
      // `from,to` dates beside `i,j`, a `timestamp` before `head,tail`.
      std::vector<bool> const none(d.width, false);
      bool const any_timed = std::find(timed.begin(), timed.end(), true) != timed.end();
      std::optional<HeaderEndpoints> chosen;
      bool plain_timed = false;
      if (d.header) {
        auto plain = header_endpoints(d, none, header_line);
        plain_timed = plain && plain->named && (timed[plain->source] || timed[plain->target]);
        if (any_timed && (!plain || plain_timed || !plain->named)) {
          auto masked = header_endpoints(d, timed, header_line);
          if (masked && masked->named) chosen = std::move(*masked);
        }
        if (!chosen && !plain) return std::unexpected(plain.error());
        if (!chosen && !plain_timed && plain->named) chosen = std::move(*plain);
      }
      // Columns of times and columns the header names as IDs are set aside
      // alike: one mask, so that neither is taken as an endpoint where the
      // other moves the pair (`trip_id,start_time,p,q`).
      std::vector<bool> const ids = id_columns(d);
      std::vector<bool> aside(d.width, false);
      for (std::size_t k = 0; k < d.width; ++k) aside[k] = ids[k] || timed[k];
      if (!chosen && (aside[0] || aside[1] || plain_timed)) {
        if (auto pair = first_open_pair(aside, d.width)) {
          std::vector<bool> ids_before(d.width, false);
          for (std::size_t k = 0; k < pair->second; ++k) ids_before[k] = ids[k] && !timed[k];
          std::vector<std::string> why;
          if (std::find(timed.begin(), timed.end(), true) != timed.end())
            why.push_back(fmt::format("{} hold{} only times, dates or years", listed_columns(d, timed),
                                      std::count(timed.begin(), timed.end(), true) == 1 ? "s" : ""));
          if (std::find(ids_before.begin(), ids_before.end(), true) != ids_before.end())
            why.push_back(fmt::format("the header names {} an ID rather than an endpoint", listed_columns(d, ids_before)));
          chosen = HeaderEndpoints{pair->first, pair->second, true, std::nullopt};
          chosen->note = fmt::format("{}, so the endpoints are {} and {}; pass --source and --target to choose others",
                                     fmt::join(why, ", and "), shown_column(d, pair->first),
                                     shown_column(d, pair->second));
        }
      }
      if (!chosen && d.header) {
        // Nothing names the endpoints: they are the first two columns.
        chosen = HeaderEndpoints{0, 1, false, std::nullopt};
        auto plain = header_endpoints(d, none, header_line);
        if (plain && plain->named) chosen = std::move(*plain);
        if (!chosen->named)
          chosen->note = fmt::format("the header names no endpoint columns, so they are the first two, {} and {}, "
                                     "by position; pass --source and --target to choose others",
                                     shown_column(d, 0), shown_column(d, 1));
        else if (chosen->named && (timed[chosen->source] || timed[chosen->target]) && !chosen->note)
          chosen->note = fmt::format("the endpoints are {} and {}, as the header names them, though {} holds only "
                                     "times, dates or years; pass --source and --target to choose others",
                                     shown_column(d, chosen->source), shown_column(d, chosen->target),
                                     shown_column(d, timed[chosen->source] ? chosen->source : chosen->target));
      }
      by_position = !chosen || !chosen->named;
      if (chosen) {
        if (chosen->source != 0 || chosen->target != 1) {
          src = chosen->source;
          dst = chosen->target;
          placed_note = std::move(chosen->note);
        } else if (chosen->note) {
          decide(d, "endpoints", std::move(*chosen->note), "--source and --target");
        }
      }
    }
    if (src && (*src != 0 || *dst != 1)) {
      d.source_field = *src;
      d.target_field = *dst;
      std::vector<std::string> dropped;
      for (std::size_t k = 0; k < d.width; ++k) {
        if (k == *src || k == *dst) continue;
        if (k == 0 && d.header && !d.header->empty() && is_pandas_unnamed(d.header->front())) {
          dropped.push_back((*d.header)[k].empty() ? std::string("the unnamed first column")
                                                   : fmt::format("`{}`", (*d.header)[k]));
          continue;
        }
        order.push_back(k);
      }
      auto shown = [&](std::size_t k) {
        std::string name = d.header && k < d.header->size() ? column_name((*d.header)[k]) : std::string();
        return name.empty() ? fmt::format("column {}", k + (d.index_column ? 2 : 1))
                            : fmt::format("`{}` (column {})", name, k + (d.index_column ? 2 : 1));
      };
      std::string note;
      bool const placed_note_given = placed_note.has_value();
      if (placed_note) {
        note = std::move(*placed_note);
      } else {
        note = fmt::format("the endpoints are {} and {}", shown(*src), shown(*dst));
        note += options.source_column ? " as --source and --target say" : ", as the header names them";
      }
      if (!order.empty()) note += order.size() == 1 ? "; the other column is an edge property" : "; the other columns are edge properties";
      for (auto const& what : dropped)
        note += fmt::format("; {} is a row index (as pandas writes it), so it was left out", what);
      if (placed_note_given) decide(d, "endpoints", std::move(note), "--source and --target");
      else d.notes.push_back(std::move(note));
      d.extra_fields = order;
    } else {
      for (std::size_t k = 2; k < d.width; ++k) order.push_back(k);
    }
  }
  if (by_position && !d.endpoints_moved() && d.width >= 3) {
    std::size_t const shift = d.index_column ? 2 : 1;
    char const* const shape = counts_from_zero(body, 0) ? "0, 1, 2, ... in row order, as a row index does"
                              : own_integer_column(body, 0, d.width)
                                  ? "an integer of its own on every row that stands in no other column, as a row ID "
                                    "or a time does"
                                  : nullptr;
    if (shape)
      decide(d, "endpoints",
             fmt::format("the endpoints are the first two columns by position, though {} holds {}; pass --source "
                         "and --target to choose others (--source {} --target {} for the two after it)",
                         shown_column(d, 0), shape, 1 + shift, 2 + shift),
             "--source and --target");
  }
  return {};
}

std::expected<void, std::string> type_ids(SniffState& s) {
  Dialect& d = s.d;
  auto const& body = s.body;
  std::size_t const sf = d.source_field, tf = d.target_field;
  d.sampled_rows = body.size();
  // A row without an endpoint is no edge and says nothing of the IDs' type.
  bool ints = std::all_of(body.begin(), body.end(), [&](auto const& row) {
    if (row.size() < 2) return true;
    if (sf >= row.size() || tf >= row.size()) return false;
    if (is_missing_endpoint(row[sf], d) || is_missing_endpoint(row[tf], d)) return true;
    return canonical_int(row[sf]) && canonical_int(row[tf]);
  });
  // A bipartite file's IDs carry their side's prefix, so they are text.
  d.id_type = ints && !d.bipartite ? store::IdType::I64 : store::IdType::Utf8;
  return {};
}

void weight_role(SniffState& s, std::size_t k, std::string const& name, std::optional<std::string> const& given,
                 bool first_extra, bool numeric, std::function<bool()> const& looks_unix) {
  Dialect& d = s.d;
  auto const& timed = s.timed;
  bool& hint_by_word = s.hint_by_word;
  if (first_extra && numeric) {
    if (!given) {
      if (name != "weight") {
        decide(d, "weight",
               fmt::format("column 3 looks like Unix times, so it is the property `{}`, not a weight; pass --weight "
                           "{}:strength to weigh the edges by it",
                           name, name),
               "--weight");
      } else {
        d.weight_hint = WeightHint{name, store::WeightKind::Strength};
      }
    } else {
      std::string h = detail::ascii_lower(*given);
      if (!is_time_word(h) && !timed[k]) {
        if (auto const kind = weight_word(h)) {
          d.weight_hint = WeightHint{name, *kind};
          hint_by_word = true;
        } else if (!looks_unix()) {
          d.weight_hint = WeightHint{name, store::WeightKind::Strength};
        }
      }
    }
  } else if (numeric && given && !hint_by_word) {
    // A weight word names the weight wherever it stands, over the guess
    // of the first extra column.
    std::string const h = detail::ascii_lower(*given);
    if (auto const kind = weight_word(h)) {
      d.weight_hint = WeightHint{name, *kind};
      hint_by_word = true;
    }
  }
}

std::expected<void, std::string> name_endpoints(SniffState& s) {
  Dialect& d = s.d;
  if (auto src = header_name(d, d.source_field)) d.source_name = *src;
  if (auto dst = header_name(d, d.target_field)) d.target_name = *dst;
  return {};
}

}  // namespace orbel::import::sniff
