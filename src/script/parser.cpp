/*
 * Turns script text into a list of commands. parse_script tokenizes the whole text and hands each
 * statement to parse_command, which finds a parser by the statement's first token in a table and
 * calls it. Templates cover the common argument shapes, and commands with keywords, optional parts
 * or repeated groups have parsers of their own. A parser generally settles the argument count
 * before it reads values, and the first error ends the whole parse. Errors about a statement's
 * shape point at its command word, those about a value at the value's token.
 */
#include "script/parser.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <span>
#include <unordered_map>

#include "core/try.hpp"
#include "script/literals.hpp"

namespace orbel::script {

namespace {

using Words = std::span<std::string_view const>;
using Parsed = std::expected<ScriptCommand, ScriptError>;

// parse_clear casts a position in this list to ClearTarget, so the order must match the
// enumeration.
constexpr std::string_view kClearTargets[] = {"selection", "focus", "filters", "search", "path", "all"};
// A word from this list is stored in the command as text, so here the order only affects the error
// message. The same holds for the palettes, group modes, edge norms and colour vision modes below.
constexpr std::string_view kScales[] = {"auto", "lin", "linear", "log", "sqrt", "quantile"};
constexpr std::string_view kPalettes[] = {"ember",  "ice",   "ash",     "viridis",    "plasma",
                                          "magma",  "inferno", "stellar", "categorical"};
constexpr std::string_view kGroupModes[] = {"mean", "max"};
constexpr std::string_view kEdgeNorms[] = {"none", "length", "out-degree"};
constexpr std::string_view kCvdModes[] = {"none", "protan", "deutan", "tritan"};
// The order users see in the error message; ShowTarget has its own order.
constexpr std::string_view kShowWords[] = {"edges",      "arrows",    "labels",      "taper",    "crossing-dim",
                                           "charts",     "contours",  "meta-graph",  "composite", "communities",
                                           "bundling",   "arrangement", "alluvial"};
// Runs parallel to kShowWords: the entry at a given position is the target of the word at that
// position. "contours" is at index 6 there, and ShowTarget::Contours is at index 6 here. Adding or
// moving a word means doing the same in both arrays.
constexpr ShowTarget kShowTargets[] = {ShowTarget::Edges,      ShowTarget::Arrows,      ShowTarget::Labels,
                                       ShowTarget::Taper,      ShowTarget::CrossingDim, ShowTarget::Charts,
                                       ShowTarget::Contours,   ShowTarget::MetaGraph,   ShowTarget::Composite,
                                       ShowTarget::Communities, ShowTarget::Bundling,   ShowTarget::Arrangement,
                                       ShowTarget::Alluvial};
constexpr std::string_view kFilterOps[] = {"=", "!=", "<", "<=", ">", ">=", "contains", "is-null", "not-null"};
// The position is cast to Direction, so the order is that of the enumeration.
constexpr std::string_view kDirections[] = {"out", "in", "both"};
constexpr std::string_view kReachDirections[] = {"out", "in"};
constexpr std::string_view kLensModes[] = {"off", "raw", "category", "fisheye"};
constexpr std::string_view kClassMethods[] = {"equal-interval", "quantile", "jenks"};
// The position is cast to SetOp in parse_set, so the order is that of the enumeration.
constexpr std::string_view kSetOps[] = {"replace", "add", "sub", "intersect"};
constexpr std::string_view kSetSources[] = {"lasso", "where", "range", "nodes", "search", "focus", "filter"};

// The position of `word` in `words`, which holds it.
std::size_t index_of(Words words, std::string_view word) {
  std::size_t i = 0;
  while (i < words.size() && words[i] != word) ++i;
  // A word that is not in the list would give words.size(), which is no valid index or enumerator.
  // Callers therefore pass only words that arg_choice has accepted against the same list.
  return i;
}

// Needs a non-empty statement, since the subtraction would wrap around for an empty one.
// parse_command refuses empty statements before any parser runs.
std::size_t arg_count(Statement const& st) { return st.size() - 1; }
// Arguments count from 0 and leave out the command word, so argument 0 is the statement's second
// token. The index is not checked; each parser compares the count first.
ScriptToken const& arg(Statement const& st, std::size_t i) { return st[i + 1]; }
std::string const& word_of(Statement const& st) { return st.front().text; }

// For errors about the statement as a whole, such as a wrong number of arguments, where no single
// argument is to blame.
std::unexpected<ScriptError> fail_at_word(Statement const& st, std::string message) {
  return std::unexpected(ScriptError{std::move(message), st.front().offset});
}
std::unexpected<ScriptError> fail_at(ScriptToken const& token, std::string message) {
  return std::unexpected(ScriptError{std::move(message), token.offset});
}

std::expected<Direction, ScriptError> arg_direction(ScriptToken const& token) {
  ORBEL_TRY(auto w, arg_choice(token, kDirections));
  return static_cast<Direction>(index_of(kDirections, w));
}

// Narrowed to 32 bits; a value beyond the 32-bit range is refused like any
// other non-number, since an infinity would not be written back readably.
std::expected<float, ScriptError> arg_f32(ScriptToken const& token) {
  ORBEL_TRY(double v, arg_number(token));
  auto const narrowed = static_cast<float>(v);
  // 1e39 is finite as a double but beyond the largest float, so it is refused here.
  if (!std::isfinite(narrowed)) return fail_at(token, fmt::format("`{}` is not a number", token.text));
  return narrowed;
}

std::expected<std::optional<std::string>, ScriptError> arg_colour_or(ScriptToken const& token,
                                                                     std::string_view keyword) {
  // The keyword is tested before the colour and gives an empty optional; anything else must be a
  // valid colour, which comes back normalized.
  if (token.text == keyword) return std::nullopt;
  ORBEL_TRY(auto c, arg_colour(token));
  return std::optional<std::string>(std::move(c));
}

// The start index counts arguments, not tokens. When it equals the argument count the result is an
// empty list, which some callers accept.
std::vector<std::string> texts_from(Statement const& st, std::size_t first) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < arg_count(st); ++i) out.push_back(arg(st, i).text);
  return out;
}

template <class C>
Parsed bare(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 0));
  return C{};
}

template <class C>
Parsed text(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  // Stores the token's text without checking it, so an empty quoted argument is accepted as well.
  return C{arg(st, 0).text};
}

template <class C, Words const& kWords>
Parsed word(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  // The word list is a template parameter, not a function argument, so that every instance keeps
  // the plain signature the command table needs.
  ORBEL_TRY(auto w, arg_choice(arg(st, 0), kWords));
  return C{std::move(w)};
}

template <class C>
Parsed count(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(auto v, arg_u32(arg(st, 0)));
  return C{v};
}

template <class C>
Parsed width(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(auto v, arg_f32(arg(st, 0)));
  return C{v};
}

// A keyword (off, none) or a text.
template <class C, std::string_view const& kKeyword>
Parsed optional_text(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  // Tokens do not record whether they were quoted, so the keyword means "absent" even when typed
  // in quotes and is never stored as a text.
  if (arg(st, 0).text == kKeyword) return C{};
  return C{arg(st, 0).text};
}

template <class C>
Parsed time_range(Statement const& st) {
  std::size_t const n = arg_count(st);
  // "off" counts only as the sole argument. Any other single argument falls through to the count
  // error, which names both accepted forms.
  if (n == 1 && arg(st, 0).text == "off") return C{};
  if (n != 2) return fail_at_word(st, fmt::format("`{}` takes `off` or two times", word_of(st)));
  ORBEL_TRY(auto from, arg_time(arg(st, 0)));
  ORBEL_TRY(auto to, arg_time(arg(st, 1)));
  // The comparison is strict, so two equal times are refused too. The error points at the command
  // word because it concerns both values.
  if (!(from < to)) return fail_at_word(st, fmt::format("`{}` needs from < to", word_of(st)));
  return C{TimeRange{from, to}};
}

// An id, then name=value tokens split at their first "=".
template <class C>
Parsed parameters(Statement const& st, std::string_view usage) {
  // The caller supplies the message, since what the first argument stands for differs between the
  // commands that share this parser.
  if (arg_count(st) == 0) return fail_at_word(st, std::string(usage));
  C c{arg(st, 0).text, {}};
  for (std::size_t i = 1; i < arg_count(st); ++i) {
    auto const& t = arg(st, i);
    auto eq = t.text.find('=');
    // The name must not be empty but the value may be: "x=" passes with an empty value, "=x"
    // fails.
    if (eq == std::string::npos || eq == 0) return fail_at(t, fmt::format("`{}` is not name=value", t.text));
    // Splitting at the first "=" leaves later ones in the value, so "a=b=c" gives the name a and
    // the value b=c. Pairs are kept in the order typed, and a repeated name is added again, not
    // merged.
    c.params.emplace_back(t.text.substr(0, eq), t.text.substr(eq + 1));
  }
  return c;
}

// A zoom factor: refused here, with its line and the number as typed, rather
// than as the camera's value wherever the command is applied.
std::expected<double, ScriptError> arg_zoom(ScriptToken const& token) {
  ORBEL_TRY(double zoom, arg_number(token));
  // Zero and negative numbers fail the first test. So does "1e-400", which arg_number reads as
  // zero.
  if (!(zoom > 0) || !std::isfinite(zoom))
    return fail_at(token, fmt::format("zoom must be a positive number, not {}", token.text));
  return zoom;
}

Parsed parse_look(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 3));
  ORBEL_TRY(double x, arg_number(arg(st, 0)));
  ORBEL_TRY(double y, arg_number(arg(st, 1)));
  // Only the zoom is restricted; x and y may be any finite numbers.
  ORBEL_TRY(double zoom, arg_zoom(arg(st, 2)));
  return LookCommand{x, y, zoom};
}

Parsed parse_zoom(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(double zoom, arg_zoom(arg(st, 0)));
  return ZoomCommand{zoom};
}

Parsed parse_select_edge(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  // Edge numbers use the full 64-bit range, while the hops, counts and categories read elsewhere
  // stop at 32 bits.
  ORBEL_TRY(auto edge, arg_uint(arg(st, 0)));
  return SelectEdgeCommand{edge};
}

Parsed parse_clear(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(auto w, arg_choice(arg(st, 0), kClearTargets));
  return ClearCommand{static_cast<ClearTarget>(index_of(kClearTargets, w))};
}

Parsed parse_focus(Statement const& st) {
  std::size_t const n = arg_count(st);
  // With an optional last argument two counts are valid, so the check is written out here instead
  // of using check_arity, which knows a single expected count.
  if (n != 2 && n != 3) return fail_at_word(st, "`focus` takes a direction, hops and an optional node");
  ORBEL_TRY(auto direction, arg_direction(arg(st, 0)));
  ORBEL_TRY(auto hops, arg_u32(arg(st, 1)));
  FocusCommand c{direction, hops, std::nullopt};
  // Without a third argument the node stays absent, which differs from an empty text typed as a
  // pair of quotes.
  if (n == 3) c.node = arg(st, 2).text;
  return c;
}

Parsed parse_path(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 2));
  return PathCommand{arg(st, 0).text, arg(st, 1).text};
}

Parsed parse_doi(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n != 3 && n != 4)
    return fail_at_word(st, "`doi` takes a direction, hops, a node budget and an optional node");
  // Arguments are read from left to right, so when several are wrong the error names the first.
  ORBEL_TRY(auto direction, arg_direction(arg(st, 0)));
  ORBEL_TRY(auto hops, arg_u32(arg(st, 1)));
  ORBEL_TRY(auto budget, arg_u32(arg(st, 2)));
  DoiCommand c{direction, hops, budget, std::nullopt};
  if (n == 4) c.node = arg(st, 3).text;
  return c;
}

Parsed parse_reach(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n != 1 && n != 2) return fail_at_word(st, "`reach` takes out|in and an optional node");
  ORBEL_TRY(auto w, arg_choice(arg(st, 0), kReachDirections));
  // The direction is kept as a flag: true for "in", false for "out". "both" never gets this far
  // because kReachDirections leaves it out.
  ReachCommand c{w == "in", std::nullopt};
  if (n == 2) c.node = arg(st, 1).text;
  return c;
}

Parsed parse_search(Statement const& st) {
  std::string joined;
  for (std::size_t i = 0; i < arg_count(st); ++i) {
    // Joining with one space makes an unquoted phrase work: search foo bar gives the same command
    // as search "foo bar". Wider gaps between unquoted words are lost. With no arguments the text
    // is empty, which is accepted.
    if (i > 0) joined += ' ';
    joined += arg(st, i).text;
  }
  return SearchCommand{std::move(joined)};
}

Parsed parse_domain(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n == 1 && arg(st, 0).text == "auto") return DomainCommand{};
  if (n != 2) return fail_at_word(st, "`domain` takes `auto` or two numbers");
  ORBEL_TRY(double lo, arg_number(arg(st, 0)));
  ORBEL_TRY(double hi, arg_number(arg(st, 1)));
  // The two numbers are kept in the order typed; unlike the time ranges, they are not compared.
  return DomainCommand{std::pair{lo, hi}};
}

Parsed parse_show_hide(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(auto w, arg_choice(arg(st, 0), kShowWords));
  // Registered for both "show" and "hide", so the command word itself tells which was meant. The
  // target comes from the parallel array, not from a cast, because the word order differs from the
  // enumeration.
  return ShowCommand{word_of(st) == "show", kShowTargets[index_of(kShowWords, w)]};
}

Parsed parse_size_range(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 2));
  ORBEL_TRY(float lo, arg_f32(arg(st, 0)));
  ORBEL_TRY(float hi, arg_f32(arg(st, 1)));
  return SizeRangeCommand{lo, hi};
}

Parsed parse_top_k(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  // The keyword has to be tested before arg_u32, which would refuse it as a non-number. It leaves
  // the count absent.
  if (arg(st, 0).text == "off") return TopKCommand{};
  ORBEL_TRY(auto k, arg_u32(arg(st, 0)));
  return TopKCommand{k};
}

Parsed parse_classes(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n == 1 && arg(st, 0).text == "off") return ClassesCommand{};
  // "custom" needs at least one break. On its own it falls through to the arity check below and is
  // reported as having one argument instead of two.
  if (n >= 2 && arg(st, 0).text == "custom") {
    ClassBreaks breaks;
    // Starts after the keyword: classes custom 1 5 10 stores the breaks 1, 5 and 10, in the order
    // typed.
    for (std::size_t i = 1; i < n; ++i) {
      ORBEL_TRY(double v, arg_number(arg(st, i)));
      breaks.breaks.push_back(v);
    }
    return ClassesCommand{std::move(breaks)};
  }
  ORBEL_TRY_VOID(check_arity(st, 2));
  ORBEL_TRY(auto method, arg_choice(arg(st, 0), kClassMethods));
  ORBEL_TRY(auto classes, arg_u32(arg(st, 1)));
  return ClassesCommand{ClassMethod{std::move(method), classes}};
}

Parsed parse_edge_types(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n == 0) return fail_at_word(st, "`edge-types` takes `all` or type names");
  // "all" is a keyword only when it stands alone. In edge-types all knows it is an ordinary type
  // name in a list of two.
  if (n == 1 && arg(st, 0).text == "all") return EdgeTypesCommand{};
  return EdgeTypesCommand{texts_from(st, 0)};
}

Parsed parse_node_color(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(auto c, arg_colour(arg(st, 0)));
  return NodeColorCommand{std::move(c)};
}

Parsed parse_edge_color(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  ORBEL_TRY(auto c, arg_colour_or(arg(st, 0), "nodes"));
  return EdgeColorCommand{std::move(c)};
}

Parsed parse_category_color(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 2));
  ORBEL_TRY(auto c, arg_colour_or(arg(st, 1), "auto"));
  return CategoryColorCommand{arg(st, 0).text, std::move(c)};
}

Parsed parse_class_color(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 2));
  ORBEL_TRY(auto number, arg_u32(arg(st, 0)));
  // Class numbers start at 1, so 0 is refused although arg_u32 accepts it. The error points at the
  // number, not at the command word.
  if (number == 0) return fail_at(arg(st, 0), "classes count from 1 (the lowest)");
  ORBEL_TRY(auto c, arg_colour_or(arg(st, 1), "auto"));
  return ClassColorCommand{number, std::move(c)};
}

// Works on the part after "=", while the token is passed only to give the error its position and
// the key only to name the option in the message.
std::expected<bool, ScriptError> on_off(ScriptToken const& token, std::string_view key, std::string_view value) {
  if (value == "on" || value == "yes" || value == "true") return true;
  if (value == "off" || value == "no" || value == "false") return false;
  return fail_at(token, fmt::format("`{}` takes on or off", key));
}

Parsed parse_mark(Statement const& st) {
  if (arg_count(st) == 0) return fail_at_word(st, "`mark` takes a name");
  MarkCommand c;
  // The first argument is the name whatever it looks like, even if it contains "=". Options start
  // with the second.
  c.name = arg(st, 0).text;
  // Options may come in any order, and a repeated one replaces the earlier value. Those not
  // mentioned stay absent in the command, so they can be told apart from ones set to off or none.
  for (std::size_t i = 1; i < arg_count(st); ++i) {
    auto const& t = arg(st, i);
    auto eq = t.text.find('=');
    // Without "=" the token must be a set operation. "intersect" is not among those accepted here,
    // and "remove" is another spelling of "sub", the one written back by the formatter.
    if (eq == std::string::npos) {
      if (t.text == "replace") c.op = SetOp::Replace;
      else if (t.text == "add") c.op = SetOp::Add;
      else if (t.text == "sub" || t.text == "remove") c.op = SetOp::Sub;
      else return fail_at(t, fmt::format("`{}` is not replace, add, sub or name=value", t.text));
      continue;
    }
    // Both views point into the token held by the statement, which outlives this call; anything
    // kept in the command is copied or converted.
    std::string_view const key = std::string_view(t.text).substr(0, eq);
    std::string_view const value = std::string_view(t.text).substr(eq + 1);
    if (key == "size") {
      // The value is wrapped in a token of its own so that arg_number can read it. Its error is
      // dropped in favour of the message below, which quotes only the value.
      auto v = arg_number(ScriptToken{t.offset, std::string(value)});
      auto const size = v ? static_cast<float>(*v) : 0.0f;
      // Tested after narrowing to float: 1e-60 is positive as a double but becomes 0 as a float,
      // and 1e39 is too large for one, so both are refused.
      if (!v || !(size > 0.0f) || !std::isfinite(size))
        return fail_at(t, fmt::format("`{}` is not a positive number", value));
      c.size = size;
    } else if (key == "color") {
      if (value == "none") {
        // Sets the outer optional to an empty inner one, meaning that the colour is mentioned and
        // is none. Assigning std::nullopt would clear the outer optional instead, as if the option
        // had not been given.
        c.color = std::optional<std::string>();
      } else if (auto colour = normalize_colour(value)) {
        c.color = std::optional<std::string>(std::move(*colour));
      } else {
        return fail_at(t, fmt::format("`{}` is not a colour like #e8553f", value));
      }
    } else if (key == "labels") {
      ORBEL_TRY(c.labels, on_off(t, key, value));
    } else if (key == "visible") {
      ORBEL_TRY(c.visible, on_off(t, key, value));
    } else {
      return fail_at(t, fmt::format("`mark` has no `{}` (color, size, labels, visible)", key));
    }
  }
  return c;
}

Parsed parse_mark_nodes(Statement const& st) {
  if (arg_count(st) == 0) return fail_at_word(st, "`mark-nodes` takes a name and node IDs");
  // A name without node IDs is accepted and gives an empty list.
  return MarkNodesCommand{arg(st, 0).text, texts_from(st, 1)};
}

Parsed parse_mark_rename(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 2));
  return MarkRenameCommand{arg(st, 0).text, arg(st, 1).text};
}

// Any number of names is accepted, including none, so there is no count check.
Parsed parse_mark_order(Statement const& st) { return MarkOrderCommand{texts_from(st, 0)}; }

Parsed parse_dim_unmarked(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 1));
  auto const& t = arg(st, 0);
  // "off" and a typed 0 give the same command, which the formatter writes as "off".
  if (t.text == "off") return DimUnmarkedCommand{0.0f};
  auto v = arg_number(t);
  // Both limits are included. The message literal is split before the 1 because a hexadecimal
  // escape takes in every hex digit that follows, so the digit would otherwise become part of the
  // last escape.
  if (!v || !(*v >= 0.0 && *v <= 1.0)) return fail_at(t, "`dim-unmarked` takes off or 0\xE2\x80\x93" "1");
  return DimUnmarkedCommand{static_cast<float>(*v)};
}

Parsed parse_save_marks(Statement const& st) {
  std::size_t const n = arg_count(st);
  // Without an argument the result is named "marks".
  if (n == 0) return SaveMarksCommand{"marks"};
  if (n > 1) return fail_at_word(st, "`save-marks` takes an optional result name");
  return SaveMarksCommand{arg(st, 0).text};
}

Parsed parse_filter(Statement const& st) {
  ORBEL_TRY_VOID(check_arity(st, 3));
  // The operator must come from the fixed list, while field and value stay text. All three
  // arguments are required for every operator, "is-null" and "not-null" included.
  ORBEL_TRY(auto op, arg_choice(arg(st, 1), kFilterOps));
  return FilterCommand{arg(st, 0).text, std::move(op), arg(st, 2).text};
}

Parsed parse_analyze(Statement const& st) { return parameters<AnalyzeCommand>(st, "`analyze` takes an analysis id"); }
Parsed parse_compute(Statement const& st) {
  return parameters<ComputeCommand>(st, "`compute` takes a layout algorithm");
}

std::expected<SetSource, ScriptError> parse_set_source(Statement const& st, std::string_view source) {
  std::size_t const first = 2;
  // The first two arguments are the operation and the source word, so the source's own arguments
  // start at index 2. parse_set has already made sure that both are there; with fewer the
  // subtraction would wrap around.
  std::size_t const m = arg_count(st) - first;
  if (source == "lasso") {
    // Three points are the fewest that enclose an area, hence at least 6 numbers, and an even
    // count so that each x has its y. Eight numbers give four points.
    if (m % 2 != 0 || m < 6) return fail_at_word(st, "`set \xE2\x80\xA6 lasso` takes at least 3 x y pairs");
    LassoSource s;
    for (std::size_t i = first; i < arg_count(st); i += 2) {
      ORBEL_TRY(double x, arg_number(arg(st, i)));
      ORBEL_TRY(double y, arg_number(arg(st, i + 1)));
      s.points.emplace_back(x, y);
    }
    return s;
  }
  if (source == "where") {
    if (m != 3) return fail_at_word(st, "`set \xE2\x80\xA6 where` takes <field> <op> <value>");
    return WhereSource{arg(st, first).text, arg(st, first + 1).text, arg(st, first + 2).text};
  }
  if (source == "range") {
    // Terms come in threes: 6 arguments make two terms, while 0 or 4 are refused.
    if (m == 0 || m % 3 != 0)
      return fail_at_word(st, "`set \xE2\x80\xA6 range` takes <field> <lo> <hi>, repeatable");
    RangeSource s;
    for (std::size_t i = first; i < arg_count(st); i += 3) {
      ORBEL_TRY(double lo, arg_number(arg(st, i + 1)));
      ORBEL_TRY(double hi, arg_number(arg(st, i + 2)));
      s.terms.push_back(RangeTerm{arg(st, i).text, lo, hi});
    }
    return s;
  }
  // Returns before the test for extra arguments below, since this source takes any number of them,
  // none included.
  if (source == "nodes") return NodesSource{texts_from(st, first)};
  if (m != 0) return fail_at_word(st, fmt::format("`set \xE2\x80\xA6 {}` takes no arguments", source));
  if (source == "search") return SearchSource{};
  if (source == "focus") return FocusSource{};
  // The caller has checked the source word against kSetSources, so only "filter" is left here. A
  // word added to that list needs its own branch above, or it would be read as this source.
  return FilterSource{};
}

Parsed parse_set(Statement const& st) {
  std::size_t const n = arg_count(st);
  // "clear" is tested before the count because it is the one form with a single argument.
  if (n == 1 && arg(st, 0).text == "clear") return SetClearCommand{};
  if (n < 2) return fail_at_word(st, "`set` takes `clear` or <op> <source>");
  ORBEL_TRY(auto op, arg_choice(arg(st, 0), kSetOps));
  ORBEL_TRY(auto source, arg_choice(arg(st, 1), kSetSources));
  ORBEL_TRY(auto parsed, parse_set_source(st, source));
  // The source was parsed before the command is built, so an error in it leaves no half-made
  // command behind.
  return SetCommand{static_cast<SetOp>(index_of(kSetOps, op)), std::move(parsed)};
}

Parsed parse_lens(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n != 1 && n != 2) return fail_at_word(st, "`lens` takes a mode and an optional category");
  // Here "off" is one of the modes and is stored as text like the others, not turned into an
  // absent value. The category is accepted with any mode.
  ORBEL_TRY(auto mode, arg_choice(arg(st, 0), kLensModes));
  LensCommand c{std::move(mode), std::nullopt};
  if (n == 2) {
    ORBEL_TRY(c.category, arg_u32(arg(st, 1)));
  }
  return c;
}

Parsed parse_lens_at(Statement const& st) {
  std::size_t const n = arg_count(st);
  // "off" gives a command without a place; otherwise all three numbers are required and are stored
  // as read.
  if (n == 1 && arg(st, 0).text == "off") return LensAtCommand{};
  if (n != 3) return fail_at_word(st, "`lens-at` takes `off` or <x fraction> <y fraction> <radius pt>");
  ORBEL_TRY(double x, arg_number(arg(st, 0)));
  ORBEL_TRY(double y, arg_number(arg(st, 1)));
  ORBEL_TRY(double radius, arg_number(arg(st, 2)));
  return LensAtCommand{LensPlace{x, y, radius}};
}

Parsed parse_profile(Statement const& st) {
  std::size_t const n = arg_count(st);
  if (n == 1 && arg(st, 0).text == "off") return ProfileCommand{};
  if (n != 2) return fail_at_word(st, "`profile` takes `off` or <field> <group>");
  // The group number is read before the command is built; the field stays unchecked text.
  ORBEL_TRY(auto group, arg_u32(arg(st, 1)));
  return ProfileCommand{ProfileGroup{arg(st, 0).text, group}};
}

// The word and optional_text templates take their list or keyword by reference, which requires
// named objects with static storage. These constants provide them and turn arrays of different
// lengths into one type.
constexpr Words kScaleWords = kScales;
constexpr Words kPaletteWords = kPalettes;
constexpr Words kGroupModeWords = kGroupModes;
constexpr Words kEdgeNormWords = kEdgeNorms;
constexpr Words kCvdWords = kCvdModes;
constexpr std::string_view kNone = "none";
constexpr std::string_view kOff = "off";

using CommandParser = Parsed (*)(Statement const&);

std::unordered_map<std::string_view, CommandParser> const& command_parsers() {
  // Built on the first call and kept for the rest of the program. The keys are views of string
  // literals, so they never dangle. A command can be parsed only if its word has an entry here,
  // and its parser must have the CommandParser signature.
  static std::unordered_map<std::string_view, CommandParser> const table = {
      {"look", parse_look},
      {"zoom", parse_zoom},
      {"center", text<CenterCommand>},
      {"fit", bare<FitCommand>},
      {"select", text<SelectCommand>},
      {"select-edge", parse_select_edge},
      {"select-group", count<SelectGroupCommand>},
      {"group", bare<GroupCommand>},
      {"clear", parse_clear},
      {"focus", parse_focus},
      {"path", parse_path},
      {"doi", parse_doi},
      {"expand", text<ExpandCommand>},
      {"reach", parse_reach},
      {"search", parse_search},
      {"color", text<ColorCommand>},
      {"size", text<SizeCommand>},
      {"scale", word<ScaleCommand, kScaleWords>},
      {"size-scale", word<SizeScaleCommand, kScaleWords>},
      {"palette", word<PaletteCommand, kPaletteWords>},
      {"groups", word<GroupsCommand, kGroupModeWords>},
      {"domain", parse_domain},
      {"show", parse_show_hide},
      {"hide", parse_show_hide},
      {"label-field", optional_text<LabelFieldCommand, kNone>},
      {"node-px", width<NodePxCommand>},
      {"size-range", parse_size_range},
      {"edge-width", width<EdgeWidthCommand>},
      {"edge-alpha", width<EdgeAlphaCommand>},
      {"edge-norm", word<EdgeNormCommand, kEdgeNormWords>},
      {"top-k", parse_top_k},
      {"cvd-sim", word<CvdSimCommand, kCvdWords>},
      {"classes", parse_classes},
      {"window", time_range<WindowCommand>},
      {"baseline", time_range<BaselineCommand>},
      {"edge-types", parse_edge_types},
      {"node-color", parse_node_color},
      {"edge-color", parse_edge_color},
      {"category-color", parse_category_color},
      {"class-color", parse_class_color},
      {"mark", parse_mark},
      {"mark-nodes", parse_mark_nodes},
      {"mark-remove", text<MarkRemoveCommand>},
      {"mark-rename", parse_mark_rename},
      {"mark-order", parse_mark_order},
      {"dim-unmarked", parse_dim_unmarked},
      {"save-marks", parse_save_marks},
      {"filter", parse_filter},
      {"analyze", parse_analyze},
      {"compute", parse_compute},
      {"layout", text<LayoutCommand>},
      {"set", parse_set},
      {"meta-node", text<MetaNodeCommand>},
      {"meta-node-remove", text<MetaNodeRemoveCommand>},
      {"lens", parse_lens},
      {"lens-at", parse_lens_at},
      {"compare", optional_text<CompareCommand, kOff>},
      {"similar", text<SimilarCommand>},
      {"suggest", text<SuggestCommand>},
      {"profile", parse_profile},
      {"saveview", text<SaveViewCommand>},
      {"loadview", text<LoadViewCommand>},
      {"exportsub", text<ExportSubCommand>},
      {"export-graph", text<ExportGraphCommand>},
      {"export-image", text<ExportImageCommand>},
      {"export-positions", text<ExportPositionsCommand>},
      {"wait", count<WaitCommand>},
      {"undo", bare<UndoCommand>},
      {"redo", bare<RedoCommand>},
  };
  return table;
}

}  // namespace

std::expected<void, ScriptError> check_arity(Statement const& statement, std::size_t expected) {
  // The statement must not be empty, because the count leaves out the command word. With zoom 1 2
  // and one argument expected, the message reads "`zoom` takes 1 argument, got 2".
  std::size_t const actual = arg_count(statement);
  if (actual == expected) return {};
  return fail_at_word(statement, fmt::format("`{}` takes {} argument{}, got {}", word_of(statement), expected,
                                             expected == 1 ? "" : "s", actual));
}

std::expected<ScriptCommand, ScriptError> parse_command(Statement const& statement) {
  // Must come first, since word_of and arg_count both rely on a first token. With no token to
  // point at, the position is 0.
  if (statement.empty()) return std::unexpected(ScriptError{"empty statement", 0});
  auto const& parsers = command_parsers();
  // The match is exact, so a command word in capitals is unknown.
  auto it = parsers.find(word_of(statement));
  if (it == parsers.end()) return fail_at_word(statement, fmt::format("unknown command `{}`", word_of(statement)));
  return it->second(statement);
}

std::expected<std::vector<ScriptCommand>, ScriptError> parse_script(std::string_view text) {
  // The whole text is tokenized before any command is parsed, so an unterminated quote on the last
  // line is reported ahead of an unknown command on the first.
  ORBEL_TRY(auto statements, tokenize_script(text));
  std::vector<ScriptCommand> commands;
  commands.reserve(statements.size());
  for (auto const& st : statements) {
    // An error drops the commands parsed so far: the caller gets either the full list or one
    // error. Text holding only comments and blank lines gives an empty list.
    ORBEL_TRY(auto command, parse_command(st));
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace orbel::script
