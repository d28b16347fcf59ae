#pragma once
// Analysis parameters: the descriptors an analysis declares, the two
// resolutions (name=value texts from users, a JSON object from agents) with
// their refusal texts, and the getters the analyses read values with.
//
// A resolved `ParamValues` holds exactly one entry per declared parameter
// (defaults filled in first), keyed in ascending byte order; it is also
// stored verbatim as the result's "parameters".

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

class Analysis;

// The position is the kind's code.
enum class ParamKind : std::uint8_t { Integer, Number, Bool, Text, Choice, NodeIds };

// The values an Integer or Number parameter means something for. A value
// outside (NaN included) would run and store results that mean nothing, so
// both resolutions refuse it: "`{}` must be {}, not `{}`" (name, bounds as
// "from 0 to 1", "at least 2", "above 0 and below 1", ..., the value).
struct ParamRange {
  std::optional<double> min, max;
  bool min_open = false, max_open = false;

  static constexpr ParamRange at_least(double v) { return {v, std::nullopt, false, false}; }
  static constexpr ParamRange above(double v) { return {v, std::nullopt, true, false}; }
  constexpr ParamRange at_most(double v) const { return {min, v, min_open, false}; }
  constexpr ParamRange below(double v) const { return {min, v, min_open, true}; }
  bool holds(double v) const;
  std::string text() const;  // "from 0 to 1", "at least 2", ...
};

using ParamValues = std::map<std::string, json::Value, std::less<>>;

// What the text of a Text parameter names; every Text parameter declares
// one, and the command's check reads it before any run.
enum class TextForm : std::uint8_t {
  Undeclared,
  Duration,             // "<n>s|m|h|d|w", above 0
  ResolutionList,       // comma-separated finite numbers, at least 0
  CategoricalProperty,  // a categorical node property
  Partition,            // "result[/column]": a node column that is not numeric; empty for none
  PartitionOrProperty,  // the same, "analysis:result", "prop:name" or a node property
  PartitionHereOrElsewhere,  // the same, or "<bundle>:result[/column]" of another bundle
  Embedding,                 // the name of a stored embedding (a FastRP result's name)
};

// The memory a parameter's value sizes: bytes for the resolved values on a
// view of `nodes` nodes and `edges` edges, saturated (never wrapped), named
// `what` in the budget's refusal. The command's check admits it before the
// first run. `dataset`, when given, is the stored data the run reads, for a
// size that follows what it holds (as many groups as a grouping has).
struct ParamAdmission {
  std::string_view what;
  std::uint64_t (*bytes)(ParamValues const& values, std::uint64_t nodes, std::uint64_t edges,
                         store::Dataset const* dataset) = nullptr;
};

// The most elementary steps (an edge visited, a swap attempted, a term of a
// product) any run may take: months of any machine's time, and below 2^53,
// so that a double still counts them one by one.
inline constexpr double kRunStepLimit = 1e15;

// The work a parameter's value bounds: at most `steps` elementary steps for
// the resolved values on a view of `nodes` nodes and `edges` edges; +infinity
// (or NaN) where the values give a run no bound, as an ε so small that the
// bound overflows a double. The command's check refuses a bound above the
// step limit before the first run, naming `what` is counted and `remedy`;
// the run itself stops at the same bound.
struct ParamWork {
  std::string_view what;    // "edge visits of the local push, 1/(ε·(1 − damping))"
  std::string_view remedy;  // "raise `epsilon` or lower `damping`"
  double (*steps)(ParamValues const& values, std::uint64_t nodes, std::uint64_t edges) = nullptr;
};

struct ParamSpec {
  std::string name;
  ParamKind kind = ParamKind::Text;
  std::vector<std::string> choices;  // the allowed texts of a Choice, in order
  json::Value default_value;         // what a run sees when the parameter is not given
  std::string description;
  // Integer and Number only. A value outside `range` is refused; one outside
  // `clamp` runs at the nearest bound and the run's notes give both values.
  // Every Integer and Number parameter declares one of the two; a Number is
  // always finite.
  std::optional<ParamRange> range;
  std::optional<ParamRange> clamp;
  bool power_of_two = false;  // Integer: only powers of two
  TextForm form = TextForm::Undeclared;
  std::optional<ParamAdmission> admission;
  std::optional<ParamWork> work;
};
using ParamText = std::pair<std::string, std::string>;  // (name, value text)

ParamSpec param_spec_new(std::string_view name, ParamKind kind, json::Value default_value,
                         std::string_view description);
// A Choice whose default is the first allowed text; `choices` must not be empty.
ParamSpec param_spec_choice(std::string_view name, std::vector<std::string> choices, std::string_view description);
// `spec` limited to `range`.
ParamSpec param_spec_in(ParamSpec spec, ParamRange range);
// `spec` run at the nearest bound of `clamp` when outside it.
ParamSpec param_spec_clamped(ParamSpec spec, ParamRange clamp);
// A Text parameter naming what `form` says.
ParamSpec param_spec_text(std::string_view name, TextForm form, std::string_view default_text,
                          std::string_view description);
// `spec` whose value sizes memory.
ParamSpec param_spec_sizing(ParamSpec spec, ParamAdmission admission);

// `spec` whose value bounds the run's work.
ParamSpec param_spec_working(ParamSpec spec, ParamWork work);

// None when every work bound of `specs` (one per distinct step function) is
// at most `limit` steps for `values`; else the refusal: "{params}: up to {}
// steps of {what}, more than the {limit} a run may take; {remedy}" or "{params}:
// no bound on the steps of {what} …", with the parameters sharing the bound
// as "name=value" pairs.
std::optional<std::string> param_work_refusal(std::vector<ParamSpec> const& specs, ParamValues const& values,
                                              std::uint64_t nodes, std::uint64_t edges,
                                              double limit = kRunStepLimit);

// Whether the parameter's bounds are declared: a range or a clamp for an
// Integer or a Number, a form for a Text, choices for a Choice.
bool param_declared(ParamSpec const& spec);

// Every clamped parameter of `specs` whose value lies outside its clamp is
// set to the nearest bound (a value that is no non-negative integer counts
// as below it); one note per change, "`{}={}` is outside …: ran with {}".
std::vector<std::string> apply_param_clamps(std::vector<ParamSpec> const& specs, ParamValues& values);

// Validation errors: "`{}` has no parameter `{}` (it takes {})", the texts of
// parse_param_text and the range refusal of ParamRange. The first refusal
// wins; a later pair for a name replaces an earlier one.
core::Result<ParamValues> resolve_params_from_texts(Analysis const& analysis, std::span<const ParamText> pairs);
// "`{}` is not valid for `{}`" (text, parameter) or "`{}` takes one of {}".
core::Result<json::Value> parse_param_text(ParamSpec const& spec, std::string_view text);
// Keys in ascending byte order; "`{}` has no parameter `{}`" or
// "`{}` takes an integer" / "a number" / "a finite number" / "true or false" /
// "text" / "one of a, b" / "a list of node ID strings", or the range refusal.
core::Result<ParamValues> resolve_params_from_json(Analysis const& analysis, json::Object const& object);

// Integers converted to the nearest float, floats as they are, anything else NaN.
double param_f64(ParamValues const& values, std::string_view name);
// Present only for a non-negative JSON integer.
std::optional<std::uint64_t> param_u64(ParamValues const& values, std::string_view name);
// True only for the JSON value true.
bool param_bool(ParamValues const& values, std::string_view name);
// The text of a JSON string; none for any other value.
std::optional<std::string> param_text(ParamValues const& values, std::string_view name);
// A JSON array of ID strings (looked up as they are) or one comma-separated
// text (pieces trimmed, empty ones skipped); any other value gives no nodes.
// Node indices in the order given, duplicates kept.
core::Result<std::vector<std::uint32_t>> param_node_ids(ParamValues const& values, store::Dataset const& dataset,
                                                        std::string_view name);
// The comma-separated form alone: "unknown node ID `{}`" for the first miss.
core::Result<std::vector<std::uint32_t>> node_ids_from_text(store::Dataset const& dataset, std::string_view text);

}  // namespace orbel::analysis
