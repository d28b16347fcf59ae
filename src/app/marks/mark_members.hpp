#pragma once
// Which marks hold an external node ID, answered from one hash set per
// member list. The view's member lists are immutable and shared, and an
// edit replaces a list, so a set is rebuilt only when its list changes; the
// inspector asks every frame and a mark can hold a million IDs. The sets
// live in the UI memory of the current GUI context. UI thread only.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "render/style.hpp"

namespace orbel::app::marks {

// The indices of the marks whose member IDs include `id` (exact text), in
// list order.
std::vector<std::size_t> marks_holding(std::span<render::Mark const> marks, std::string_view id);

// How many member sets were built so far in this GUI context.
std::size_t member_sets_built();

}  // namespace orbel::app::marks
