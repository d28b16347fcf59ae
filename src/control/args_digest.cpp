#include "control/args_digest.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <xxhash.h>

#include "core/json/writer.hpp"

namespace orbel::control {

namespace {

// Value trees already hold their keys sorted and unique; a value read in
// input order may not, so every object is written through a sorted index. Of
// repeated keys the last counts, as in a value tree.
void write_canonical(json::Writer& w, const json::Value& v) {
  if (const auto* object = v.as_object()) {
    const auto& members = object->members();
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    w.begin_object();
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && members[order[k + 1]].first == members[order[k]].first) continue;
      w.key(members[order[k]].first);
      write_canonical(w, members[order[k]].second);
    }
    w.end_object();
  } else if (const auto* array = v.as_array()) {
    w.begin_array();
    for (const auto& item : *array) write_canonical(w, item);
    w.end_array();
  } else {
    w.value(v);
  }
}

}  // namespace

std::string args_digest_text(std::string_view name, const json::Value& value) {
  json::Writer w(json::Layout::Compact);
  w.begin_array();
  w.string(name);
  write_canonical(w, value);
  w.end_array();
  auto text = w.finish();
  // A text that cannot be produced hashes as the empty input.
  return text ? std::move(*text) : std::string();
}

std::string args_digest(std::string_view name, const json::Value& value) {
  const std::string text = args_digest_text(name, value);
  return fmt::format("{:016x}", XXH3_64bits(text.data(), text.size()));
}

}  // namespace orbel::control
