#include "app/marks/mark_members.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/kit/facade.hpp"
#include "app/ui/ui_ids.hpp"

namespace orbel::app::marks {
namespace {

struct MemberSet {
  render::MemberList keep;  // keeps the viewed texts and the key's address alive
  std::unordered_set<std::string_view> ids;
};

struct MemberIndex {
  std::unordered_map<std::vector<std::string> const*, MemberSet> sets;
  std::size_t built = 0;
};

MemberIndex& member_index() { return kit_record<MemberIndex>(ui::global_id({"mark-member-index"})); }

MemberSet const& set_of(MemberIndex& index, render::MemberList const& list) {
  auto [it, added] = index.sets.try_emplace(list.get());
  if (added) {
    it->second.keep = list;
    it->second.ids.reserve(list->size());
    for (auto const& id : *list) it->second.ids.insert(id);
    ++index.built;
  }
  return it->second;
}

}  // namespace

std::vector<std::size_t> marks_holding(std::span<render::Mark const> marks, std::string_view id) {
  MemberIndex& index = member_index();
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    render::MemberList const& list = marks[i].nodes;
    if (!list || list->empty()) continue;
    if (set_of(index, list).ids.contains(id)) out.push_back(i);
  }
  // Sets of lists the view no longer holds are dropped, so a replaced list
  // does not stay in memory.
  std::erase_if(index.sets, [&](auto const& entry) {
    return std::none_of(marks.begin(), marks.end(),
                        [&](render::Mark const& m) { return m.nodes.get() == entry.first; });
  });
  return out;
}

std::size_t member_sets_built() { return member_index().built; }

}  // namespace orbel::app::marks
