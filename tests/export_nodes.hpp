#pragma once
// What an exported GraphML or GEXF file says of each node, read so that two
// files listing the same nodes in another order compare equal.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::test {

// Every <node …> element as written, start tag to end tag, sorted.
inline std::vector<std::string> sorted_node_elements(std::string const& text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find("<node "); at != std::string::npos; at = text.find("<node ", at + 1)) {
    std::size_t const tag_end = text.find('>', at);
    if (tag_end == std::string::npos) break;
    std::size_t end = tag_end + 1;
    if (text[tag_end - 1] != '/') {
      std::size_t const close = text.find("</node>", tag_end);
      if (close == std::string::npos) break;
      end = close + 7;
    }
    out.push_back(text.substr(at, end - at));
  }
  std::ranges::sort(out);
  return out;
}

namespace detail {

// The value of `name="…"` in `element`, or empty.
inline std::string attribute_of(std::string_view element, std::string_view name) {
  std::string const key = " " + std::string(name) + "=\"";
  auto const at = element.find(key);
  if (at == std::string_view::npos) return {};
  auto const from = at + key.size();
  return std::string(element.substr(from, element.find('"', from) - from));
}

}  // namespace detail

// Node ID -> the text of the node attribute titled `title`, for the nodes
// that have a value; empty when the file declares no such attribute.
inline std::map<std::string, std::string> node_values_by_id(std::string const& text, std::string_view title) {
  bool const gexf = text.find("<gexf") != std::string::npos;
  // The attribute's key: GraphML's <key id>, or GEXF's <attribute id> in the node class.
  std::string key;
  std::size_t from = 0, to = text.size();
  if (gexf) {
    from = text.find("<attributes class=\"node\"");
    if (from == std::string::npos) return {};
    to = text.find("</attributes>", from);
  }
  std::string const declares = gexf ? "<attribute " : "<key ";
  for (std::size_t at = text.find(declares, from); at != std::string::npos && at < to;
       at = text.find(declares, at + 1)) {
    std::string_view const element(text.data() + at, text.find('>', at) - at);
    if (!gexf && detail::attribute_of(element, "for") != "node") continue;
    if (detail::attribute_of(element, gexf ? "title" : "attr.name") == title) key = detail::attribute_of(element, "id");
  }
  if (key.empty()) return {};
  std::map<std::string, std::string> out;
  std::string const value_tag = gexf ? "<attvalue for=\"" + key + "\" value=\"" : "<data key=\"" + key + "\">";
  for (auto const& element : sorted_node_elements(text)) {
    auto const at = element.find(value_tag);
    if (at == std::string::npos) continue;
    auto const start = at + value_tag.size();
    auto const end = element.find(gexf ? "\"" : "</data>", start);
    out[detail::attribute_of(element, "id")] = element.substr(start, end - start);
  }
  return out;
}

}  // namespace orbel::test
