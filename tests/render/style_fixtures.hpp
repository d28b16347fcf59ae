#pragma once
// Small styles for the style edit and style difference tests.

#include <optional>
#include <string>
#include <vector>

#include "render/style.hpp"

namespace orbel::render::testing {

inline Mark mark(std::string name, std::vector<std::string> nodes, std::optional<Rgb> color = std::nullopt) {
  Mark m;
  m.name = std::move(name);
  m.color = color;
  m.nodes = make_members(std::move(nodes));
  return m;
}

inline Style with_marks(std::vector<Mark> marks) {
  Style s = default_style();
  s.marks = std::move(marks);
  return s;
}

}  // namespace orbel::render::testing
