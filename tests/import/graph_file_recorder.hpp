/*
 * Each callback formats its arguments into one string and appends it to a shared vector in call
 * order, so two equal vectors mean the same calls with the same printed arguments in the same
 * order. The node and edge callbacks report success, so a recorded read stops at its own end or
 * failure and not because of this visitor.
 */
#pragma once
// A visitor that writes every call of a graph-file reader as one line of
// text, so reader tests compare whole call sequences.

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/graph_file_import.hpp"
#include "store/prop_type.hpp"

namespace orbel::import::testing {

class Recorder final : public GraphFileVisitor {
 public:
  std::vector<std::string> calls;

  void declare_key(bool for_edges, std::string_view id, std::string_view name, std::optional<store::PropType> type,
                   std::optional<std::string> default_value) override {
    // An absent type or default prints as `-`, while a default that is present gets a leading `=`.
    // A present but empty default therefore shows as `=` and stays distinct from none.
    calls.push_back(fmt::format("key {} {} {} {} {}", for_edges ? "edge" : "node", id, name,
                                type ? std::string(store::prop_kind_text(type->kind)) : "-",
                                default_value ? "=" + *default_value : "-"));
  }
  void declare_directed(bool directed, std::string_view evidence) override {
    calls.push_back(fmt::format("directed {} {}", directed, evidence));
  }
  void note(std::string text) override { calls.push_back("note " + text); }
  core::Status node(std::string_view id, std::span<const Attr> attrs, std::optional<Position> position) override {
    std::string s = fmt::format("node {}{}", id, attr_text(attrs));
    if (position) s += fmt::format(" @({},{})", position->x, position->y);
    calls.push_back(std::move(s));
    return {};
  }
  core::Status edge(std::string_view source, std::string_view target, std::optional<std::string_view> id,
                    std::span<const Attr> attrs, std::uint8_t direction) override {
    calls.push_back(fmt::format("edge {}>{}{}{} d{}", source, target, id ? " #" + std::string(*id) : "",
                                attr_text(attrs), direction));
    return {};
  }

  // The calls of one kind only ("node", "edge", "key", ...).
  std::vector<std::string> only(std::string_view prefix) const {
    // Matching on the prefix plus a space compares the whole first word of a call, and the matches
    // keep their order.
    std::vector<std::string> out;
    for (auto const& c : calls)
      if (c.starts_with(std::string(prefix) + " ")) out.push_back(c);
    return out;
  }

 private:
  // The space leads each attribute, so an empty list adds nothing and the line ends as plain `node
  // b`.
  static std::string attr_text(std::span<const Attr> attrs) {
    std::string s;
    for (auto const& a : attrs) s += fmt::format(" {}={}:{}", a.key, a.value, static_cast<int>(a.kind));
    return s;
  }
};

}  // namespace orbel::import::testing
