#pragma once
// The texts the widget kit painted, by text, for driver tests that find what
// a panel showed in its last frame and click or measure it.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::test {

struct PaintedTexts {
  std::multimap<std::string, ImRect> texts;

  // Adds what the kit has painted since the frame began.
  void add_painted() {
    for (auto const& t : app::painted_kit_texts()) texts.emplace(t.text, t.rect);
  }
  // The first (or the last) rectangle of a painted text.
  std::optional<ImRect> find(std::string const& text, bool last = false) const {
    auto [lo, hi] = texts.equal_range(text);
    if (lo == hi) return std::nullopt;
    return last ? std::prev(hi)->second : lo->second;
  }
  // Whether a painted text starts with `prefix`.
  bool shows(std::string_view prefix) const {
    return std::any_of(texts.begin(), texts.end(), [&](auto const& t) { return t.first.starts_with(prefix); });
  }
};

}  // namespace orbel::test
