/*
 * Builds the descriptors that tell agents about analyses and their arguments. Each requested name
 * is looked up in the registry; a hit has its parameters converted one by one and is then
 * completed with outputs, cost and scope wording chosen here. Bounds and fixed texts are matched
 * on names, so a renamed parameter or analysis falls to the defaults without an error.
 */
#include "control/capability_texts.hpp"

#include <optional>
#include <string_view>

#include "analysis/registry.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

std::string_view kind_word(analysis::ParamKind kind) {
  using K = analysis::ParamKind;
  switch (kind) {
    case K::Integer: return "int";
    case K::Number: return "float";
    case K::Bool: return "bool";
    case K::Text: return "text";
    case K::Choice: return "choice";
    case K::NodeIds: return "nodes";
  }
  return "text";
}

struct Bounds {
  std::optional<double> min, max;
};

// Goes by the parameter name alone, whichever analysis owns it; an unlisted name leaves both ends
// open.
Bounds bounds_of(std::string_view name) {
  if (name == "damping" || name == "epsilon") return {0.0, 1.0};
  if (name == "hub_cap") return {1.0, std::nullopt};
  return {};
}

// The texts that do not come from the registry. Only degree and ppr are
// open to agents; every analysis other than degree reads as ppr.
struct FixedTexts {
  std::vector<std::string> outputs;
  // These views point at string literals, which live as long as the program; the caller copies
  // them into owned strings.
  std::string_view cost;
  std::string_view determinism;
  std::string_view scope_semantics;
};

FixedTexts fixed_texts(std::string_view name) {
  if (name == "degree")
    return {{"out", "in"}, "cheap", "deterministic",
            "counts edges of the scope's induced subgraph; nodes outside the scope get 0"};
  return {{"score"}, "moderate", "deterministic (local push)",
          "walks only edges of the scope's induced subgraph; seeds must be in scope; nodes outside the scope get 0"};
}

}  // namespace

ca::ParameterDescriptor describe_parameter(analysis::ParamSpec spec) {
  ca::ParameterDescriptor d;
  d.name = std::move(spec.name);
  d.kind = std::string(kind_word(spec.kind));
  if (spec.kind == analysis::ParamKind::Choice) d.choices = std::move(spec.choices);
  d.default_value = std::move(spec.default_value);
  d.help = std::move(spec.description);
  // Looked up by d.name because spec.name has already been moved from.
  auto const bounds = bounds_of(d.name);
  d.min = bounds.min;
  d.max = bounds.max;
  // min and max read as inclusive; these two refuse their bounds themselves.
  if (d.name == "damping" || d.name == "epsilon")
    d.help += std::string(d.help.empty() ? "" : "; ") + "strictly between 0 and 1 (0 and 1 themselves are refused)";
  return d;
}

std::vector<ca::AnalysisDescriptor> describe_agent_analyses(std::span<const std::string> names) {
  std::vector<ca::AnalysisDescriptor> out;
  // A name listed twice gives two descriptors.
  for (auto const& name : names) {
    analysis::Analysis const* entry = analysis::registry_find(name);
    if (!entry) continue;
    ca::AnalysisDescriptor d;
    d.id = std::string(entry->name());
    d.label = std::string(entry->title());
    d.summary = std::string(entry->description());
    for (auto& spec : entry->params()) d.parameters.push_back(describe_parameter(std::move(spec)));
    // Keyed by the registry's own name, so d.id has to be set before this.
    auto fixed = fixed_texts(d.id);
    d.outputs = std::move(fixed.outputs);
    d.determinism = std::string(fixed.determinism);
    d.cancellable = true;
    d.cost = std::string(fixed.cost);
    d.scope_semantics = std::string(fixed.scope_semantics);
    for (auto dependency : entry->dependencies()) d.requires_.emplace_back(dependency);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace orbel::control
