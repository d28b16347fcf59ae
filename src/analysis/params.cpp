// Parameter descriptors, their two resolutions and the typed getters.

#include "analysis/params.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "analysis/registry.hpp"
#include "analysis/result.hpp"
#include "core/json/json.hpp"
#include "core/try.hpp"
#include "core/unicode_space.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {

using core::CoreError;

// Describes the parameters of an analysis, resolves given texts or a JSON object into one map of
// values, and reads typed values back from it. Both resolvers start from the defaults, check the
// kind and range of the values they take, and stop at the first refusal. A parameter with a clamp
// instead of a range passes that check out of bounds and is pulled in by `apply_param_clamps`,
// which works on the resolved map. The getters expect a name that the map holds and abort the
// process otherwise.
ParamSpec param_spec_new(std::string_view name, ParamKind kind, json::Value default_value,
                         std::string_view description) {
  ParamSpec s;
  s.name = std::string(name);
  s.kind = kind;
  s.default_value = std::move(default_value);
  s.description = std::string(description);
  return s;
}

ParamSpec param_spec_choice(std::string_view name, std::vector<std::string> choices, std::string_view description) {
  ParamSpec s;
  s.name = std::string(name);
  s.kind = ParamKind::Choice;
  // The first choice is the default, so the order of the list matters; this has to read it before
  // the next line moves the list away. An empty list leaves no default, and `param_declared` then
  // answers false.
  if (!choices.empty()) s.default_value = json::Value(choices.front());
  s.choices = std::move(choices);
  s.description = std::string(description);
  return s;
}

// Takes the descriptor by value and hands it back, as the next few wrappers do, so that they can
// be nested around `param_spec_new`. A range refuses an outside value, while a clamp changes it
// and leaves a note; a numeric parameter must have exactly one of the two to count as declared.
ParamSpec param_spec_in(ParamSpec spec, ParamRange range) {
  spec.range = range;
  return spec;
}

ParamSpec param_spec_clamped(ParamSpec spec, ParamRange clamp) {
  spec.clamp = clamp;
  return spec;
}

ParamSpec param_spec_text(std::string_view name, TextForm form, std::string_view default_text,
                          std::string_view description) {
  ParamSpec s = param_spec_new(name, ParamKind::Text, json::Value(default_text), description);
  s.form = form;
  return s;
}

ParamSpec param_spec_sizing(ParamSpec spec, ParamAdmission admission) {
  spec.admission = admission;
  return spec;
}

ParamSpec param_spec_working(ParamSpec spec, ParamWork work) {
  spec.work = work;
  return spec;
}

// Returns the refusal for the first step estimate above `limit`, in descriptor order, or nothing
// when all estimates fit. Several parameters may share one estimate function, because the cost
// depends on them together; the message then names each of them with its value.
std::optional<std::string> param_work_refusal(std::vector<ParamSpec> const& specs, ParamValues const& values,
                                              std::uint64_t nodes, std::uint64_t edges, double limit) {
  std::vector<decltype(ParamWork::steps)> done;
  for (auto const& spec : specs) {
    if (!spec.work || !spec.work->steps) continue;
    auto const fn = spec.work->steps;
    // The function pointer identifies the group, so a shared estimate is computed once, at the
    // first descriptor that carries it.
    if (std::find(done.begin(), done.end(), fn) != done.end()) continue;
    done.push_back(fn);
    double const steps = fn(values, nodes, edges);
    // A NaN estimate fails this comparison too, so it goes on to the refusal for steps without a
    // bound.
    if (steps <= limit) continue;
    std::string names;
    // Scans all descriptors again to collect the whole group, giving for instance `a=3 b=4`.
    // Strings are shown without JSON quotes, and a value that is missing or cannot be written
    // appears as `?`.
    for (auto const& s : specs) {
      if (!s.work || s.work->steps != fn) continue;
      auto const it = values.find(s.name);
      std::string const shown = it == values.end()                ? std::string("?")
                                : it->second.as_string()          ? *it->second.as_string()
                                                                  : json::write_compact(it->second).value_or("?");
      names += fmt::format("{}{}={}", names.empty() ? "" : " ", s.name, shown);
    }
    if (!std::isfinite(steps))
      return fmt::format("{}: no bound on the steps of {} (it overflows a double), so the run could not end; {}",
                         names, spec.work->what, spec.work->remedy);
    return fmt::format("{}: up to {:.3g} steps of {}, more than the {:.0e} a run may take; {}", names, steps,
                       spec.work->what, limit, spec.work->remedy);
  }
  return std::nullopt;
}

bool param_declared(ParamSpec const& spec) {
  switch (spec.kind) {
    case ParamKind::Integer:
    // True when exactly one of the two is set: with neither, the bounds were never stated, and
    // with both it would be unclear whether to refuse or to adjust.
    case ParamKind::Number: return spec.range.has_value() != spec.clamp.has_value();
    case ParamKind::Text: return spec.form != TextForm::Undeclared;
    case ParamKind::Choice: return !spec.choices.empty();
    case ParamKind::Bool:
    case ParamKind::NodeIds: return true;
  }
  return false;
}

// Pulls clamped values into their bounds in place and returns one note per value replaced. With a
// clamp from 1 to 100, 250 becomes 100 with a note, while 40 stays as it is without one.
std::vector<std::string> apply_param_clamps(std::vector<ParamSpec> const& specs, ParamValues& values) {
  std::vector<std::string> notes;
  for (auto const& spec : specs) {
    if (!spec.clamp) continue;
    auto it = values.find(spec.name);
    if (it == values.end()) continue;
    auto const& c = *spec.clamp;
    double const lo = c.min.value_or(0);
    // A value that is no number keeps this starting point. It then equals its own bound, so only
    // the `readable` test below makes sure that it is replaced and noted.
    double asked = lo;
    if (auto* u = it->second.as_unsigned()) asked = static_cast<double>(*u);
    else if (auto* i = it->second.as_signed()) asked = static_cast<double>(*i);
    else if (auto* f = it->second.as_float()) asked = *f;
    double used = asked;
    // Written as a negated comparison so that NaN, which fails every comparison, takes the lower
    // bound as well.
    if (c.min && !(asked >= *c.min)) used = *c.min;
    if (c.max && !(asked <= *c.max)) used = *c.max;
    auto const* negative = it->second.as_signed();
    bool const readable = it->second.as_unsigned() || it->second.as_float() || (negative && *negative >= 0);
    if (used == asked && readable) {
      // An integer held as signed is stored again as unsigned, because `param_u64` reads nothing
      // else. The number is the same, so there is no note.
      if (spec.kind == ParamKind::Integer && negative) it->second = json::Value(static_cast<std::uint64_t>(used));
      continue;
    }
    notes.push_back(bound_note(spec.name, asked, used, lo, c.max));
    it->second = spec.kind == ParamKind::Integer ? json::Value(static_cast<std::uint64_t>(used)) : json::Value(used);
  }
  return notes;
}

bool ParamRange::holds(double v) const {
  // Needed first: with neither bound set, the tests below would let NaN through.
  if (std::isnan(v)) return false;
  if (min && (min_open ? !(v > *min) : !(v >= *min))) return false;
  if (max && (max_open ? !(v < *max) : !(v <= *max))) return false;
  return true;
}

// Words the bounds to follow "must be" in a refusal: `from 1 to 100` when both ends are included,
// otherwise a form such as `above 0.5 and at most 2.5`. Without bounds the text is empty.
std::string ParamRange::text() const {
  if (min && max && !min_open && !max_open) return fmt::format("from {} to {}", *min, *max);
  std::string out;
  if (min) out = fmt::format("{} {}", min_open ? "above" : "at least", *min);
  if (max) out += fmt::format("{}{} {}", out.empty() ? "" : " and ", max_open ? "below" : "at most", *max);
  return out;
}

namespace {

// The refusal of a value outside the parameter's range; `shown` is the value
// as the caller gave it.
core::Status check_range(ParamSpec const& spec, json::Value const& value, std::string_view shown) {
  if (spec.kind != ParamKind::Integer && spec.kind != ParamKind::Number) return {};
  double v = std::numeric_limits<double>::quiet_NaN();  // null: a non-finite number text
  if (auto* u = value.as_unsigned()) v = static_cast<double>(*u);
  else if (auto* i = value.as_signed()) v = static_cast<double>(*i);
  else if (auto* f = value.as_float()) v = *f;
  // A number that is not finite runs as nothing a user meant, clamped or not.
  if (spec.kind == ParamKind::Number && !std::isfinite(v))
    return std::unexpected(
        CoreError::validation(fmt::format("`{}` takes a finite number, not `{}`", spec.name, shown)));
  // A clamped parameter usually ends here: its value is accepted as given and adjusted later by
  // `apply_param_clamps`.
  if (!spec.range) return {};
  // The power of two is an extra condition on top of the range: within 1 to 1024, 64 fits and 96
  // is refused. It also requires a value held as unsigned.
  bool const fits = spec.range->holds(v) && (!spec.power_of_two || (value.as_unsigned() &&
                                                                     std::has_single_bit(*value.as_unsigned())));
  if (fits) return {};
  return std::unexpected(CoreError::validation(fmt::format("`{}` must be {}{}, not `{}`", spec.name,
                                                           spec.power_of_two ? "a power of two " : "",
                                                           spec.range->text(), shown)));
}

// Enters every declared name, which is what lets the getters treat a missing name as a programming
// mistake. The defaults themselves do not pass through `check_range`.
ParamValues fill_defaults(std::vector<ParamSpec> const& specs) {
  ParamValues values;
  for (auto const& s : specs) values.emplace(s.name, s.default_value);
  return values;
}

ParamSpec const* find_spec(std::vector<ParamSpec> const& specs, std::string_view name) {
  for (auto const& s : specs)
    if (s.name == name) return &s;
  return nullptr;
}

CoreError not_valid(std::string_view text, std::string_view name) {
  return CoreError::validation(fmt::format("`{}` is not valid for `{}`", text, name));
}

// Reads decimal digits with at most one leading sign, and the whole text must match. An empty
// text, a lone sign, white space or a number beyond 64 signed bits gives nothing.
std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 just reaches the largest 64-bit value, while a 6 is turned
    // away.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // The magnitude 2^63 does not fit a signed 64-bit integer, so it cannot be converted and then
    // negated like the others.
    if (magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_number_text(std::string_view text) {
  // The standard parser without white space; a single leading "+" is taken too.
  std::string_view body = text;
  if (!body.empty() && body[0] == '+') {
    body.remove_prefix(1);
    // Without this, `+-1` would lose its plus and be read as -1.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // Rejects trailing characters: `1.5x` parses as 1.5 but stops short of the end. This has to come
  // before the out-of-range case, which takes the syntax as settled.
  if (ptr != body.data() + body.size()) return std::nullopt;
  // Out-of-range magnitudes read as infinity, zero or a subnormal, as the
  // standard parser gives them; the syntax was already accepted above.
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(body).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::string join(std::vector<std::string> const& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The phrase of a JSON refusal, or none when the value fits the kind.
std::optional<std::string> json_kind_refusal(ParamSpec const& spec, json::Value const& v) {
  switch (spec.kind) {
    case ParamKind::Integer:
      // Goes by how the number is held: one held as a float is refused even if it has no
      // fractional part.
      if (v.as_unsigned() || v.as_signed()) return std::nullopt;
      return "an integer";
    case ParamKind::Number:
      if (!v.is_number()) return "a number";
      if (auto* f = v.as_float(); f && !std::isfinite(*f)) return "a finite number";
      return std::nullopt;
    case ParamKind::Bool:
      if (v.as_bool()) return std::nullopt;
      return "true or false";
    case ParamKind::Text:
      if (v.as_string()) return std::nullopt;
      return "text";
    case ParamKind::Choice:
      if (auto* s = v.as_string(); s && std::find(spec.choices.begin(), spec.choices.end(), *s) != spec.choices.end())
        return std::nullopt;
      return "one of " + join(spec.choices, ", ");
    case ParamKind::NodeIds:
      if (auto* a = v.as_array();
          a && std::all_of(a->begin(), a->end(), [](json::Value const& e) { return e.as_string() != nullptr; }))
        return std::nullopt;
      return "a list of node ID strings";
  }
  return std::nullopt;
}

// Ends the process instead of returning an error, because the name comes from the code that calls
// a getter and not from the user's input. The explicit length is needed since a string view need
// not end in a zero byte.
[[noreturn]] void undeclared(std::string_view name) {
  std::fprintf(stderr, "undeclared parameter `%.*s`\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

json::Value const& lookup(ParamValues const& values, std::string_view name) {
  auto it = values.find(name);
  if (it == values.end()) undeclared(name);
  return it->second;
}

core::Result<std::uint32_t> find_node(store::Dataset const& dataset, std::string_view id) {
  auto node = store::find_node_by_id(dataset, id);
  if (!node) return std::unexpected(CoreError::validation(fmt::format("unknown node ID `{}`", id)));
  return *node;
}

}  // namespace

core::Result<json::Value> parse_param_text(ParamSpec const& spec, std::string_view text) {
  switch (spec.kind) {
    case ParamKind::Integer: {
      auto v = parse_integer_text(text);
      if (!v) return std::unexpected(not_valid(text, spec.name));
      return json::Value(*v);
    }
    case ParamKind::Number: {
      auto v = parse_number_text(text);
      if (!v) return std::unexpected(not_valid(text, spec.name));
      // Infinity and NaN have no JSON number, so null stands in for them. `1e999` reads as
      // infinity, becomes null, and is then refused by `check_range`, which quotes the original
      // text.
      return std::isfinite(*v) ? json::Value(*v) : json::Value();
    }
    case ParamKind::Bool:
      if (text == "1" || text == "on" || text == "yes" || text == "true") return json::Value(true);
      if (text == "0" || text == "no" || text == "off" || text == "false") return json::Value(false);
      return std::unexpected(not_valid(text, spec.name));
    case ParamKind::Text:
    // Node IDs stay one unsplit text at this point, as there is no dataset here to look them up
    // in; `param_node_ids` splits and resolves them.
    case ParamKind::NodeIds: return json::Value(text);
    case ParamKind::Choice:
      for (auto const& c : spec.choices)
        if (c == text) return json::Value(c);
      return std::unexpected(
          CoreError::validation(fmt::format("`{}` takes one of {}", spec.name, join(spec.choices, ", "))));
  }
  return std::unexpected(not_valid(text, spec.name));
}

core::Result<ParamValues> resolve_params_from_texts(Analysis const& analysis, std::span<const ParamText> pairs) {
  auto const specs = analysis.params();
  ParamValues values = fill_defaults(specs);
  // Pairs are handled in the order given. A repeated name keeps its last value, but every earlier
  // one must still pass its checks, unlike a repeated key in the JSON form.
  for (auto const& [name, text] : pairs) {
    auto const* spec = find_spec(specs, name);
    if (!spec) {
      std::vector<std::string> names;
      for (auto const& s : specs) names.push_back(s.name);
      return std::unexpected(CoreError::validation(fmt::format("`{}` has no parameter `{}` (it takes {})",
                                                               analysis.name(), name,
                                                               names.empty() ? "none" : join(names, ", "))));
    }
    ORBEL_TRY(auto v, parse_param_text(*spec, text));
    ORBEL_TRY_VOID(check_range(*spec, v, text));
    values.insert_or_assign(spec->name, std::move(v));
  }
  return values;
}

core::Result<ParamValues> resolve_params_from_json(Analysis const& analysis, json::Object const& object) {
  auto const specs = analysis.params();
  ParamValues values = fill_defaults(specs);
  // Ascending key order decides which refusal is reported; a repeated key
  // keeps its last value, as in a value tree.
  std::vector<json::Object::Member const*> members;
  for (auto const& m : object) members.push_back(&m);
  // The sort must be stable so that equal keys keep their input order and the last one given ends
  // its group.
  std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Skips all but the last of a group before any check: for the keys b=1, a=2, b=3 it takes a=2,
    // then b=3, and never looks at b=1.
    if (i + 1 < members.size() && members[i + 1]->first == members[i]->first) continue;
    auto const& [key, value] = *members[i];
    auto const* spec = find_spec(specs, key);
    if (!spec)
      return std::unexpected(
          CoreError::validation(fmt::format("`{}` has no parameter `{}`", analysis.name(), key)));
    if (auto refusal = json_kind_refusal(*spec, value))
      return std::unexpected(CoreError::validation(fmt::format("`{}` takes {}", key, *refusal)));
    ORBEL_TRY_VOID(check_range(*spec, value, json::write_compact(value).value_or("?")));
    values.insert_or_assign(spec->name, value);
  }
  return values;
}

// Accepts any numeric form, so an integer default or a JSON integer works for a number parameter.
// A value that is no number reads as NaN.
double param_f64(ParamValues const& values, std::string_view name) {
  auto const& v = lookup(values, name);
  if (auto* u = v.as_unsigned()) return static_cast<double>(*u);
  if (auto* i = v.as_signed()) return static_cast<double>(*i);
  if (auto* f = v.as_float()) return *f;
  return std::numeric_limits<double>::quiet_NaN();
}

// Gives nothing for a value held as signed or float, even where the number itself would fit.
std::optional<std::uint64_t> param_u64(ParamValues const& values, std::string_view name) {
  auto const& v = lookup(values, name);
  if (auto* u = v.as_unsigned()) return *u;
  return std::nullopt;
}

bool param_bool(ParamValues const& values, std::string_view name) {
  auto const* b = lookup(values, name).as_bool();
  return b && *b;
}

std::optional<std::string> param_text(ParamValues const& values, std::string_view name) {
  if (auto* s = lookup(values, name).as_string()) return *s;
  return std::nullopt;
}

// Splits at commas, trims each piece and drops empty ones, so `a, b,,` gives two nodes. Order and
// duplicates are kept, and the first unknown ID ends the whole call with an error. An ID that
// contains a comma can only be given through the JSON list.
core::Result<std::vector<std::uint32_t>> node_ids_from_text(store::Dataset const& dataset, std::string_view text) {
  std::vector<std::uint32_t> nodes;
  std::size_t start = 0;
  // The bound is inclusive because `start` may equal the size after a trailing comma; the last
  // piece sets it to size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    auto piece = core::trim_unicode_white_space(text.substr(start, comma - start));
    if (!piece.empty()) {
      ORBEL_TRY(auto node, find_node(dataset, piece));
      nodes.push_back(node);
    }
    start = comma + 1;
  }
  return nodes;
}

// Takes both shapes a node list can have after resolution: an array from JSON, whose strings are
// looked up as they are, without trimming, or one text, which is split at commas. Any other value,
// such as null, means no nodes and is not an error.
core::Result<std::vector<std::uint32_t>> param_node_ids(ParamValues const& values, store::Dataset const& dataset,
                                                        std::string_view name) {
  auto const& v = lookup(values, name);
  if (auto* a = v.as_array()) {
    std::vector<std::uint32_t> nodes;
    nodes.reserve(a->size());
    for (auto const& e : *a) {
      auto* s = e.as_string();
      if (!s) return std::unexpected(CoreError::validation(fmt::format("`{}` takes node ID strings", name)));
      ORBEL_TRY(auto node, find_node(dataset, *s));
      nodes.push_back(node);
    }
    return nodes;
  }
  if (auto* s = v.as_string()) return node_ids_from_text(dataset, *s);
  return std::vector<std::uint32_t>{};
}

}  // namespace orbel::analysis
