#include "analysis/lineage.hpp"

#include <set>
#include <string_view>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "core/reads.hpp"
#include "store/dataset.hpp"
#include "store/layout/position_csv.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

namespace {

constexpr std::string_view kResultToken = "analysis:";

using Tokens = std::set<std::string, std::less<>>;

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether `text` holds `field` as a whole word, not inside a longer name.
bool text_names(std::string_view text, std::string_view field) {
  if (field.empty()) return false;
  for (auto at = text.find(field); at != std::string_view::npos; at = text.find(field, at + 1)) {
    const auto end = at + field.size();
    if ((at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]))) return true;
  }
  return false;
}

bool role_or_unknown(std::string_view text) {
  return text == core::kReadWeightRole || text == core::kReadTimeRole || text == core::kReadTypeRole ||
         text == store::kUnrecordedInput;
}

struct Direct {
  store::Dataset const& dataset;
  Tokens tokens;

  // A scope or parameter text: the dataset fields it names (a filter's
  // description, a property a parameter reads), a role or unknown input it
  // records, the result it names as "analysis:<result>[/<column>]".
  void text(std::string_view text) {
    if (role_or_unknown(text)) {
      tokens.emplace(text);
      return;
    }
    for (auto const* schema : {&dataset.manifest().nodes, &dataset.manifest().edges})
      for (auto const& f : schema->fields)
        if (text_names(text, f.name)) tokens.insert(f.name);
    if (text.starts_with(kResultToken)) result(split_at_slash(text.substr(kResultToken.size())).first);
  }
  void value(json::Value const& v) {
    if (auto const* s = v.as_string()) text(*s);
    else if (auto const* list = v.as_array())
      for (auto const& item : *list) value(item);
    else if (auto const* object = v.as_object())
      for (auto const& [key, member] : object->members()) value(member);
  }
  void result(std::string_view name) { tokens.insert(std::string(kResultToken) + std::string(name)); }
};

}  // namespace

std::vector<std::string> result_lineage(store::Dataset const& dataset, Meta const& meta) {
  Direct direct{dataset, {}};
  if (meta.made_from)
    for (auto const& token : *meta.made_from) direct.tokens.insert(token);
  if (meta.lineage)
    for (auto const& token : *meta.lineage) direct.tokens.insert(token);
  if (meta.edges.types) direct.tokens.emplace(core::kReadTypeRole);
  if (meta.edges.window) direct.tokens.emplace(core::kReadTimeRole);
  if (meta.edges.min_weight) direct.tokens.emplace(core::kReadWeightRole);
  direct.text(meta.scope);
  // A scope made from a stored column ("decompose/core", "cands=3") read it;
  // a scope text that names no stored result is a description ("marks").
  auto const scope = split_at_slash(std::string_view(meta.scope).substr(0, meta.scope.find('='))).first;
  if (!scope.empty() && load_result_meta(dataset, scope)) direct.result(scope);
  direct.value(meta.parameters);
  auto const inputs = analysis_run_inputs(dataset, meta);
  if (inputs.weights) direct.tokens.emplace(core::kReadWeightRole);
  if (inputs.elsewhere) direct.tokens.emplace(store::kUnrecordedInput);
  for (auto const& input : inputs.results) direct.result(input);

  const std::vector<std::string> tokens(direct.tokens.begin(), direct.tokens.end());
  return closed_reads(dataset, tokens);
}

std::vector<std::string> closed_reads(store::Dataset const& dataset, std::span<std::string const> tokens) {
  // The one a result stored under its own name replaces is still stored
  // while its successor is closed.
  Tokens closed;
  for (auto const& token : tokens) {
    if (!std::string_view(token).starts_with(kResultToken)) {
      closed.insert(token);
      continue;
    }
    auto const name = split_at_slash(std::string_view(token).substr(kResultToken.size())).first;
    auto const input = load_result_meta(dataset, name);
    if (input && input->lineage) closed.insert(input->lineage->begin(), input->lineage->end());
    else closed.emplace(store::kUnrecordedInput);
  }
  return {closed.begin(), closed.end()};
}

}  // namespace orbel::analysis
