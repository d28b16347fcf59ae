/*
 * Turns a GraphML or GEXF document into calls on a GraphFileVisitor, one for each node, edge and
 * declared attribute. XmlBody pulls tokenizer events, counts element depth and hands each tag or
 * text to a rules object, GraphMlRules or GexfRules, which share CommonState. A start tag opens an
 * element or declaration, its children fill it in, and its end tag passes it on through emit or
 * declare; an empty tag does so at once. Everything that affects later calls lives in the rules or
 * the list of open tags and takes part in equality, because pieces of a file are read by separate
 * copies.
 */
#include "import/graphml_gexf.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/try.hpp"
#include "import/edge_lines.hpp"
#include "import/graph_file_pieces.hpp"
#include "import/numbers.hpp"
#include "import/text.hpp"
#include "import/xml_tokenizer.hpp"

namespace orbel::import {

using core::CoreError;
using core::Status;
using store::PropKind;
using store::PropType;

namespace {

std::string path_text(std::filesystem::path const& path) { return core::path_text(path); }

// Finds the first attribute whose name matches once any namespace prefix is dropped. The result is
// a view, so callers that keep a value beyond the event copy it into a string.
std::optional<std::string_view> attribute(XmlEvent const& ev, std::string_view local) {
  for (auto const& a : ev.attributes) {
    if (xml_local_name(a.name) == local) return std::string_view(a.value);
  }
  return std::nullopt;
}

// A missing attribute and one written as an empty string give the same result here; callers that
// must tell them apart use attribute() instead.
std::string attribute_or_empty(XmlEvent const& ev, std::string_view local) {
  return std::string(attribute(ev, local).value_or(std::string_view{}));
}

enum class ElementKind : std::uint8_t { Node, Edge };

// A node or edge between its start and end tags. It is held back until the end tag because child
// elements still add attributes and a position. Equality covers every field, since an element left
// open is part of the state a following piece starts from.
struct OpenElement {
  ElementKind kind = ElementKind::Node;
  std::string id, source, target;
  std::vector<Attr> attrs;
  std::optional<Position> position;
  std::uint8_t direction = kEdgeUnmarked;
  std::uint64_t depth = 0;
  // A GEXF node's label that differs from its id, and whether the keys of
  // the node attributes a label column is read from apply: a label repeating
  // the node's value in one of them is that column's text, not a column of
  // its own.
  std::optional<std::string> label;
  bool use_label_keys = false;

  // Lets the GEXF reader keep the first value when a key is given more than once.
  bool has_attr(std::string_view key) const {
    return std::any_of(attrs.begin(), attrs.end(), [&](Attr const& a) { return a.key == key; });
  }
  std::uint64_t begins = 0;  // the absolute offset of its start tag
  bool operator==(OpenElement const&) const = default;
};

// The line feeds of a piece's text before a place in it, counted on from
// the last place asked (places are asked in ascending order).
class LineFeedTally {
 public:
  LineFeedTally(std::string_view bytes, std::uint64_t base, std::size_t from)
      : bytes_(bytes), base_(base), counted_(from) {}
  std::uint64_t before(std::uint64_t absolute) {
    // Clamped to the end of the text. With the text "a\nb\nc" counted from its start, asking for
    // offset 2 gives 1 and then offset 4 gives 2, the second call scanning just the two new bytes.
    // A place before the last one counted changes nothing and returns the running total.
    const std::size_t to = std::min<std::size_t>(bytes_.size(), static_cast<std::size_t>(absolute - base_));
    if (to > counted_) {
      feeds_ += static_cast<std::uint64_t>(std::count(bytes_.begin() + counted_, bytes_.begin() + to, '\n'));
      counted_ = to;
    }
    return feeds_;
  }

 private:
  std::string_view bytes_;
  std::uint64_t base_ = 0;
  std::size_t counted_ = 0;
  std::uint64_t feeds_ = 0;
};

// An attribute declaration between its start and end tags. An absent type means the file gave none
// or one not in the type table, and an absent default_value differs from a default that is the
// empty string.
struct OpenDeclaration {
  std::string id, title;
  bool for_nodes = false, for_edges = false;
  std::optional<PropType> type;
  std::optional<std::string> default_value;
  std::string desc;  // a GraphML key's <desc> text
  std::uint64_t depth = 0;
  bool operator==(OpenDeclaration const&) const = default;
};

using LabelKeys = std::array<std::string, 3>;

// Whether two texts of a weight are one value: equal, or equal as 32-bit
// floats (the precision a weight attribute may have been written in).
bool same_weight(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // "0.1" and "0.10000000149011612" differ as text and as doubles but round to the same float, so
  // they count as one weight. If either text is not a number, only identical texts match.
  auto x = edge_list_float(a), y = edge_list_float(b);
  return x && y && static_cast<float>(*x) == static_cast<float>(*y);
}

// `weight_key`: the id of the edge attribute titled `weight` (GEXF; empty:
// none). A GEXF edge's weight attribute that repeats its value is that
// column's value, not a column of its own.
Status emit(GraphFileVisitor& visitor, OpenElement& el, LabelKeys const& label_keys, std::string_view weight_key,
            LineFeedTally* lines) {
  // Line feeds are tallied up to the element's start tag, not its end. Elements cannot nest, so
  // their starts arrive in the ascending order the tally needs.
  if (lines) visitor.record_begins(lines->before(el.begins));
  if (el.kind == ElementKind::Edge && !weight_key.empty()) {
    // "@weight" is the key the GEXF reader gives an edge's own weight attribute. It is dropped
    // only if the declared column holds the same value on this edge; if the two disagree, both are
    // passed on.
    auto const attr = std::ranges::find(el.attrs, std::string_view("@weight"), &Attr::key);
    auto const column = std::ranges::find(el.attrs, weight_key, &Attr::key);
    if (attr != el.attrs.end() && column != el.attrs.end() && same_weight(attr->value, column->value))
      el.attrs.erase(attr);
  }
  if (el.label) {
    auto repeats = [&](Attr const& a) {
      // The test for an empty key matters because unused slots of label_keys are empty strings,
      // which an attribute without a key would otherwise match.
      return !a.key.empty() && a.value == *el.label && el.use_label_keys &&
             std::ranges::find(label_keys, a.key) != label_keys.end();
    };
    // The decision waits until here because the attribute values are children of the node and are
    // not known at its start tag. A node labelled "Ann" whose "name" column also holds "Ann" gets
    // no "@label", while one whose column holds "Anna" gets both.
    if (std::ranges::none_of(el.attrs, repeats))
      el.attrs.insert(el.attrs.begin(), Attr{"@label", std::move(*el.label), ValueKind::Quoted});
    el.label.reset();
  }
  if (el.kind == ElementKind::Node) return visitor.node(el.id, el.attrs, el.position);
  std::optional<std::string_view> id;
  // An edge with id="" is reported like one with no id at all.
  if (!el.id.empty()) id = el.id;
  return visitor.edge(el.source, el.target, id, el.attrs, el.direction);
}

// A declaration for both domains is reported twice, first for nodes and then for edges.
void declare(GraphFileVisitor& visitor, OpenDeclaration const& d) {
  if (d.for_nodes) visitor.declare_key(false, d.id, d.title, d.type, d.default_value);
  if (d.for_edges) visitor.declare_key(true, d.id, d.title, d.type, d.default_value);
}

// Fills in what both formats write the same way. Missing attributes become empty strings, so a
// node simply has an empty source and target. The depth passed in must be the one at which the end
// tag will be seen, as close_open compares the two.
OpenElement new_element(XmlEvent const& ev, ElementKind kind, std::uint64_t depth) {
  OpenElement el;
  el.kind = kind;
  el.id = attribute_or_empty(ev, "id");
  el.source = attribute_or_empty(ev, "source");
  el.target = attribute_or_empty(ev, "target");
  el.depth = depth;
  el.begins = ev.offset;
  return el;
}

// The reader state both formats share. Copies of it read pieces of a file
// side by side, each with its own visitor.
struct CommonState {
  std::filesystem::path const* path = nullptr;
  GraphFileVisitor* visitor = nullptr;
  LineFeedTally* lines = nullptr;  // while a piece is parsed
  std::uint64_t depth = 0;
  bool root_seen = false;
  // True between the start and end of a <default>, while text belongs to the open declaration's
  // default value.
  bool default_text = false;
  std::optional<OpenElement> open;
  std::optional<OpenDeclaration> decl;
  // GEXF: declared node attribute ids by label title (empty: none), and the
  // edge attribute titled `weight`.
  LabelKeys label_keys;
  std::string weight_key;

  std::string where() const { return path_text(*path); }

  // Leaves out path, visitor and lines, which say where a copy reads from and reports to, not what
  // it has read. The label and weight keys must be compared because emit uses them to drop
  // repeated values, so a different set could change the calls made for later elements.
  bool same_state(CommonState const& o) const {
    return depth == o.depth && root_seen == o.root_seen && default_text == o.default_text && open == o.open &&
           decl == o.decl && label_keys == o.label_keys && weight_key == o.weight_key;
  }

  // The end tag of the open element or declaration at this depth.
  Status close_open(std::string_view local) {
    if (open && depth == open->depth && (local == "node" || local == "edge")) {
      // The element is moved out and closed before emit, so the state no longer holds it even when
      // the visitor returns an error.
      OpenElement el = std::move(*open);
      open.reset();
      return emit(*visitor, el, label_keys, weight_key, lines);
    }
    if (local == "default") default_text = false;
    return {};
  }

  // Appends, because one value can arrive as several text and CDATA events. Text outside a
  // declaration's <default> is dropped.
  void collect_default(std::string_view text) {
    if (default_text && decl) {
      if (!decl->default_value) decl->default_value.emplace();
      decl->default_value->append(text);
    }
  }
};

// GraphML's rules. Values stand in <data> children as text, so besides the shared state it tracks
// the data element being collected. Its depth marks which end tag closes it.
struct GraphMlRules : CommonState {
  // Ids of keys whose <data> values are skipped: those with a yfiles.type and no attr.name, and
  // those whose domain is something other than node, edge or all.
  std::unordered_set<std::string> ignored_keys;
  bool graph_seen = false;
  // The data element being collected: its key and depth.
  std::optional<std::pair<std::string, std::uint64_t>> data;
  std::string data_text;
  bool desc_text = false;  // inside a key's <desc>

  // Names the value being read for the message about an overlarge one, giving the data key when
  // one is open.
  std::string open_field(std::string_view element) const {
    if (data) return fmt::format("the value of <data key=\"{}\">", core::lossy_utf8(data->first));
    return open_value_field(element);
  }

  bool same_state(GraphMlRules const& o) const {
    return CommonState::same_state(o) && ignored_keys == o.ignored_keys && graph_seen == o.graph_seen &&
           data == o.data && data_text == o.data_text && ignored_data_ == o.ignored_data_ && desc_text == o.desc_text;
  }

  Status check_root(std::string_view local) {
    if (local != "graphml") return std::unexpected(CoreError::format(where() + ": the root element is not <graphml>"));
    return {};
  }

  // Handles a start or empty tag. For a start tag, depth already counts the element itself; an
  // empty tag leaves depth at its parent and gets no end tag, so each branch must finish its work
  // here when empty is true.
  Status element(XmlEvent const& ev, std::string_view local, bool empty) {
    if (local == "key") {
      OpenDeclaration d;
      d.id = attribute_or_empty(ev, "id");
      d.depth = depth;
      auto title = attribute(ev, "attr.name");
      if (!title) {
        if (attribute(ev, "yfiles.type")) {
          // No declaration is opened for an ignored key, so its <desc> and <default> children find
          // none and have no effect.
          ignored_keys.insert(d.id);
          return {};
        }
        d.title = d.id;
      } else {
        d.title = std::string(*title);
      }
      auto domain = attribute(ev, "for");
      // A key with no domain applies to nodes and edges alike, as "all" does.
      if (!domain || *domain == "all") {
        d.for_nodes = d.for_edges = true;
      } else if (*domain == "node") {
        d.for_nodes = true;
      } else if (*domain == "edge") {
        d.for_edges = true;
      } else {
        ignored_keys.insert(d.id);
        return {};
      }
      if (auto t = attribute(ev, "attr.type")) d.type = graphml_attr_type(*t);
      // A key with children is declared only at its end tag, since its <default> supplies the
      // default value and its <desc> can change the type.
      if (empty) {
        declare(*visitor, d);
      } else {
        decl = std::move(d);
      }
      return {};
    }
    if (local == "desc" && decl) {
      desc_text = !empty;
      return {};
    }
    if (local == "default") {
      if (!decl) return {};
      // No text event or end tag follows an empty tag, so <default/> has to set the empty string
      // itself and leave the flag off.
      if (empty) {
        decl->default_value = std::string();
        default_text = false;
      } else {
        default_text = true;
      }
      return {};
    }
    if (local == "graph") {
      // Rejected at the inner <graph>, before any of its nodes are read.
      if (open) {
        return std::unexpected(CoreError::unsupported(where() + ": nested graphs inside a node are not supported"));
      }
      if (!graph_seen) {
        // Only the first graph's edgedefault counts. If it is missing or has another value, no
        // direction is declared.
        auto dflt = attribute(ev, "edgedefault");
        if (dflt == "undirected") visitor->declare_directed(false, "edgedefault=\"undirected\"");
        if (dflt == "directed") visitor->declare_directed(true, "edgedefault=\"directed\"");
        graph_seen = true;
      } else {
        visitor->note("the file holds several <graph> elements; they are read as one graph");
      }
      return {};
    }
    if (local == "node" || local == "edge") {
      if (open) {
        return std::unexpected(CoreError::format(fmt::format("{}: a <{}> inside another node or edge", where(), local)));
      }
      OpenElement el = new_element(ev, local == "node" ? ElementKind::Node : ElementKind::Edge, depth);
      auto directed = attribute(ev, "directed");
      // Only the exact texts "true" and "false" mark the edge; with anything else, or no
      // attribute, it stays unmarked.
      el.direction = directed == "true" ? kEdgeDirected : directed == "false" ? kEdgeUndirected : kEdgeUnmarked;
      if (empty) return emit(*visitor, el, label_keys, weight_key, lines);
      open = std::move(el);
      return {};
    }
    if (local == "data") {
      // Depth before a start tag is one less than the current one.
      const std::uint64_t before = empty ? depth : depth - 1;
      // Accepts only a direct child of the open node or edge. With <node> at depth 3, its <data>
      // start tag is seen at depth 4 and 4 - 1 matches; a <data> of the graph, or one inside a
      // deeper child of the node, is skipped.
      if (!open || before != open->depth || data) return {};
      std::string key = attribute_or_empty(ev, "key");
      if (ignored_keys.contains(key)) {
        if (!empty) {
          // An ignored value still occupies data until its end tag, so that its text is recognised
          // and thrown away. The key is left blank because it is never reported.
          data.emplace(std::string(), depth);
          ignored_data_ = true;
        }
        return {};
      }
      if (empty) {
        open->attrs.push_back(Attr{std::move(key), std::string(), ValueKind::Plain});
      } else {
        data.emplace(std::move(key), depth);
        data_text.clear();
        ignored_data_ = false;
      }
      return {};
    }
    if (local == "hyperedge") {
      return std::unexpected(CoreError::unsupported(where() + ": GraphML hyperedges are not supported"));
    }
    return {};
  }

  Status end_tag(std::string_view local) {
    // The depth check makes sure that a <data> nested inside the collected value does not end it
    // early.
    if (data && depth == data->second && local == "data") {
      if (!ignored_data_ && open) {
        // A key that appears twice on one element is added twice, in file order, unlike in GEXF,
        // where the first value is kept.
        open->attrs.push_back(Attr{std::move(data->first), std::move(data_text), ValueKind::Plain});
      }
      data.reset();
      data_text.clear();
      ignored_data_ = false;
      return {};
    }
    if (decl && local == "desc") {
      desc_text = false;
      return {};
    }
    if (decl && depth == decl->depth && local == "key") {
      // Our own export marks unsigned 64-bit columns so, whether it wrote
      // them as long or, past long's range, as text.
      if (decl->desc.starts_with(kUint64KeyMark) &&
          (!decl->type || decl->type->kind == PropKind::I64 || decl->type->kind == PropKind::Utf8))
        decl->type = PropType::of(PropKind::U64);
      // Declared after the type may have become U64. The mark replaces a missing, integer or text
      // type; a key declared boolean or double keeps its own type.
      declare(*visitor, *decl);
      decl.reset();
      default_text = false;
      return {};
    }
    return close_open(local);
  }

  void text(std::string_view t) {
    if (desc_text && decl) {
      // Only the start of the description is ever tested, so the stored text is bounded: nothing
      // is added from 256 bytes on, and one piece adds at most 256, giving a maximum of 255 + 256
      // = 511 bytes.
      if (decl->desc.size() < 256) decl->desc.append(t.substr(0, 256));
      return;
    }
    // Takes only text directly inside the data element. From <data>a<b>x</b>c</data> the value is
    // "ac", as "x" arrives one level deeper.
    if (data && depth == data->second) {
      if (!ignored_data_) data_text.append(t);
      return;
    }
    collect_default(t);
  }

  // A document with a <graphml> root but no <graph> is accepted as holding nothing.
  Status end_of_input() {
    if (!root_seen) return std::unexpected(CoreError::format(where() + ": no <graphml> element"));
    return {};
  }

  bool ignored_data_ = false;
};

// Integer channel 0..255: trimmed, optional "+", decimal digits.
std::optional<unsigned> color_channel(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = detail::trim_unicode(*text);
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stopping at 256 prevents overflow however many digits follow and still marks the value as
    // too large: "999" goes 9, 99, 256 and is refused, while "0255" ends at 255 and is accepted.
    v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 256u);  // capped: leading zeros allowed
  }
  if (v > 255) return std::nullopt;
  return v;
}

// GEXF's rules. Values are attributes of tags, so apart from the text of a declaration's <default>
// no text is collected, and most child elements add to the open node or edge as soon as their tag
// is seen.
struct GexfRules : CommonState {
  static constexpr std::array<std::string_view, 3> kLabelTitles = {"label", "name", "title"};
  bool graph_seen = false;
  // Set by each <attributes> tag and applied to the <attribute> declarations after it. Any class
  // other than "edge", or none, means nodes.
  bool edge_class = false;

  // GEXF values stand in attributes, so the tag itself is the element's text.
  std::string open_field(std::string_view element) const { return open_value_field(element); }

  bool same_state(GexfRules const& o) const {
    return CommonState::same_state(o) && graph_seen == o.graph_seen && edge_class == o.edge_class;
  }

  Status check_root(std::string_view local) {
    if (local != "gexf") return std::unexpected(CoreError::format(where() + ": the root element is not <gexf>"));
    return {};
  }

  Status element(XmlEvent const& ev, std::string_view local, bool empty) {
    if (local == "graph") {
      graph_seen = true;
      auto type = attribute(ev, "defaultedgetype");
      // A direction is declared in every case, with undirected standing in for a missing or
      // unknown type. "mutual" is treated as undirected too.
      if (type == "directed") {
        visitor->declare_directed(true, "defaultedgetype=\"directed\"");
      } else if (type == "undirected" || type == "mutual") {
        visitor->declare_directed(false, fmt::format("defaultedgetype=\"{}\"", *type));
      } else {
        visitor->declare_directed(false, "GEXF's default edge type, undirected");
      }
      if (attribute(ev, "mode") == "dynamic") {
        visitor->note("dynamic GEXF: time intervals are ignored and each attribute keeps its first value");
      }
      return {};
    }
    if (local == "attributes") {
      edge_class = attribute(ev, "class") == "edge";
      return {};
    }
    if (local == "attribute") {
      OpenDeclaration d;
      d.id = attribute_or_empty(ev, "id");
      // Without a title the id serves as the column's name.
      d.title = std::string(attribute(ev, "title").value_or(d.id));
      if (auto t = attribute(ev, "type")) d.type = gexf_attr_type(*t);
      (edge_class ? d.for_edges : d.for_nodes) = true;
      d.depth = depth;
      // The titles an import takes its label column from, in its order.
      if (!edge_class && (!d.type || d.type->kind == PropKind::Utf8))
        for (std::size_t i = 0; i < kLabelTitles.size(); ++i)
          if (d.title == kLabelTitles[i] && label_keys[i].empty()) label_keys[i] = d.id;
      // As with the label titles, the first declaration with this title wins and later ones leave
      // it alone. The comparison is case-sensitive.
      if (edge_class && d.title == "weight" && weight_key.empty()) weight_key = d.id;
      if (empty) {
        declare(*visitor, d);
      } else {
        decl = std::move(d);
      }
      return {};
    }
    if (local == "default") {
      // An empty <default/> leaves the declaration without a default, whereas in GraphML it gives
      // an empty string.
      if (decl && !empty) default_text = true;
      return {};
    }
    if (local == "node" || local == "edge") {
      if (open) {
        return std::unexpected(
            CoreError::unsupported(where() + ": nested (hierarchical) GEXF nodes are not supported"));
      }
      OpenElement el = new_element(ev, local == "node" ? ElementKind::Node : ElementKind::Edge, depth);
      if (el.kind == ElementKind::Node) {
        auto label = attribute(ev, "label");
        // A label that merely repeats the id is dropped. Any other is kept apart from attrs until
        // emit can compare it with the node's column values.
        if (label && *label != el.id) {
          el.label = std::string(*label);
          el.use_label_keys = true;
        }
      } else {
        // The tag's own attributes get keys starting with "@", the same ones read_gexf declares
        // before reading. An edge's label is always added, without the comparison that emit makes
        // for nodes.
        if (auto w = attribute(ev, "weight")) el.attrs.push_back(Attr{"@weight", std::string(*w), ValueKind::Plain});
        if (auto l = attribute(ev, "label")) el.attrs.push_back(Attr{"@label", std::string(*l), ValueKind::Quoted});
        if (auto k = attribute(ev, "kind")) el.attrs.push_back(Attr{"@kind", std::string(*k), ValueKind::Quoted});
        auto type = attribute(ev, "type");
        el.direction = type == "directed"                          ? kEdgeDirected
                       : (type == "undirected" || type == "mutual") ? kEdgeUndirected
                                                                    : kEdgeUnmarked;
      }
      if (empty) return emit(*visitor, el, label_keys, weight_key, lines);
      open = std::move(el);
      return {};
    }
    // Everything below describes the open node or edge, so such tags found elsewhere in the
    // document are ignored.
    if (!open) return {};
    if (local == "attvalue") {
      // The column is named by "for", or by "id" where "for" is missing.
      auto key = attribute(ev, "for");
      if (!key) key = attribute(ev, "id");
      std::string k(key.value_or(std::string_view{}));
      // The first value of a key wins: with <attvalue for="0" value="3"/> followed by one of value
      // 5, the node keeps 3. This is what the note about dynamic files promises.
      if (!open->has_attr(k)) {
        open->attrs.push_back(Attr{std::move(k), attribute_or_empty(ev, "value"), ValueKind::Plain});
      }
      return {};
    }
    // Size, colour and position are read for nodes only; on an edge they are skipped.
    if (open->kind != ElementKind::Node) return {};
    if (local == "size") {
      if (auto v = attribute(ev, "value")) open->attrs.push_back(Attr{"@size", std::string(*v), ValueKind::Plain});
    } else if (local == "color") {
      auto r = color_channel(attribute(ev, "r"));
      auto g = color_channel(attribute(ev, "g"));
      auto b = color_channel(attribute(ev, "b"));
      // All three channels must be valid: 255, 0 and 16 give "#ff0010". If one is missing or out
      // of range, the hex attribute is used instead, lower-cased but not otherwise checked.
      if (r && g && b) {
        open->attrs.push_back(Attr{"@color", fmt::format("#{:02x}{:02x}{:02x}", *r, *g, *b), ValueKind::Quoted});
      } else if (auto hex = attribute(ev, "hex")) {
        open->attrs.push_back(Attr{"@color", detail::ascii_lower(*hex), ValueKind::Quoted});
      }
    } else if (local == "position") {
      auto x = attribute(ev, "x");
      auto y = attribute(ev, "y");
      std::optional<double> xv = x ? edge_list_float(*x) : std::nullopt;
      std::optional<double> yv = y ? edge_list_float(*y) : std::nullopt;
      // Both coordinates must be numbers; with just one, the node's position is left as it was.
      if (xv && yv) open->position = Position{*xv, *yv};
    }
    return {};
  }

  Status end_tag(std::string_view local) {
    if (decl && depth == decl->depth && local == "attribute") {
      declare(*visitor, *decl);
      decl.reset();
      default_text = false;
      return {};
    }
    return close_open(local);
  }

  void text(std::string_view t) { collect_default(t); }

  // Stricter than GraphML: a <gexf> root without a <graph> is an error.
  Status end_of_input() {
    if (!root_seen || !graph_seen) {
      return std::unexpected(CoreError::format(where() + ": no <gexf> and <graph> elements"));
    }
    return {};
  }
};

// The tokenizer's open elements and the format's rules between two events:
// the state a piece of the file is read from. Cut points are the starts of
// `<node` and `<edge` tags.
template <class Rules>
class XmlBody {
 public:
  explicit XmlBody(Rules rules) : rules_(std::move(rules)) {}

  // Compares what has been read so far, so two bodies that are equal read the same following text
  // in the same way.
  bool operator==(XmlBody const& o) const { return open_ == o.open_ && rules_.same_state(o.rules_); }

  // Searches bytes without tokenizing, so a "<node " inside a comment or CDATA section is returned
  // as well; a result is a candidate, not proof that a tag starts there. Tags with a namespace
  // prefix are not found.
  std::size_t next_cut(std::string_view text, std::size_t from) const {
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
      const std::string_view name = text.substr(at + 1, 4);
      if (name != "node" && name != "edge") continue;
      // The byte after the name decides between <node> and <nodes>, or <edge> and <edges>. If the
      // text ends before it, the question is open and no cut is reported.
      if (at + 5 >= text.size()) break;
      const char c = text[at + 5];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '/') return at;
    }
    return std::string_view::npos;
  }

  // Reads events from one place up to another, recording the visitor calls in out. The tokenizer
  // takes over the list of open tags and gives it back at the end, so a later call can carry on
  // from there.
  PieceEnd parse(PieceText const& text, std::size_t from, std::size_t stop, RecordedCalls& out) {
    rules_.visitor = &out;
    LineFeedTally lines(text.bytes, text.base, from);
    rules_.lines = &lines;
    XmlPullReader xml(text.bytes, text.base, from, text.ends_input, std::move(open_));
    PieceEnd end;
    for (;;) {
      // Checked only between events, so an event that starts before stop is read whole and the end
      // position can lie beyond it.
      if (xml.position() >= stop) break;
      auto next = xml.next();
      if (!next) {
        end.outcome = PieceEnd::Outcome::Finished;
        end.error = CoreError::format(fmt::format("{}: XML error near byte {}: {}", rules_.where(),
                                                  next.error().offset, next.error().message));
        break;
      }
      XmlEvent const& ev = **next;
      if (ev.type == XmlEventType::NeedMore) {
        end.outcome = PieceEnd::Outcome::NeedMore;
        break;
      }
      // Nothing at all to read says more than a missing root element.
      Status st = ev.type == XmlEventType::EndOfInput && xml.position() == 0 && !rules_.root_seen
                      ? Status(std::unexpected(CoreError::format(rules_.where() + ": the file is empty")))
                      : take(ev);
      if (!st) end.error = std::move(st).error();
      // An error and a normal end of input both finish the reading; only the error field tells
      // them apart.
      if (!st || ev.type == XmlEventType::EndOfInput) {
        end.outcome = PieceEnd::Outcome::Finished;
        break;
      }
    }
    end.end = xml.position();
    // Asked after the elements' starts because the tally only moves forward. The result is the
    // number of line feeds from the piece's start to where reading ended.
    end.lines = lines.before(text.base + end.end);
    open_ = xml.take_open_elements();
    // Both pointers refer to objects that belong to this call, the tally being a local, so they
    // must not stay in the state.
    rules_.visitor = nullptr;
    rules_.lines = nullptr;
    return end;
  }

  std::string line_text(std::uint64_t, std::string_view message) const { return std::string(message); }
  // XML errors name a byte, as the reader counts no lines.
  std::string large_value_text(std::uint64_t, std::uint64_t offset, std::string_view element,
                               std::string_view what) const {
    return fmt::format("{}: near byte {}: {} {}", rules_.where(), offset, rules_.open_field(element), what);
  }
  // Uses the same wording as a tokenizer error in parse, so that a failed read is also reported by
  // its byte offset.
  CoreError read_error(std::uint64_t offset, InputError const& error) const {
    return CoreError::format(fmt::format("{}: XML error near byte {}: {}", rules_.where(), offset, error.text()));
  }

 private:
  std::vector<std::string> open_;
  Rules rules_;

  Status take(XmlEvent const& ev) {
    switch (ev.type) {
      case XmlEventType::StartTag:
      case XmlEventType::EmptyTag: {
        const bool empty = ev.type == XmlEventType::EmptyTag;
        // Depth goes up before the rules see a start tag and down only after they see its end tag,
        // so both see the same number. In <graphml><graph><node>, the node opens and closes at
        // depth 3. Moving either step would break every depth comparison in the rules.
        if (!empty) ++rules_.depth;
        const std::string_view local = xml_local_name(ev.name);
        // The first tag must be the format's root element, whether or not it is empty; later tags
        // skip this check.
        if (!rules_.root_seen) {
          ORBEL_TRY_VOID(rules_.check_root(local));
        }
        ORBEL_TRY_VOID(rules_.element(ev, local, empty));
        rules_.root_seen = true;
        return {};
      }
      case XmlEventType::EndTag:
        ORBEL_TRY_VOID(rules_.end_tag(xml_local_name(ev.name)));
        // Depth is unsigned, so lowering it from zero would wrap to a huge number.
        if (rules_.depth > 0) --rules_.depth;
        return {};
      case XmlEventType::Text:
      case XmlEventType::CData:
        rules_.text(ev.text);
        return {};
      case XmlEventType::EndOfInput:
        return rules_.end_of_input();
      default:
        return {};
    }
  }
};

template <class Rules>
Status run_reader(std::filesystem::path const& path, ByteCounter progress, Rules rules, GraphFileVisitor& visitor,
                  GraphFileReadOptions const& options) {
  ORBEL_TRY(auto input, open_input(path, std::move(progress)));
  return read_graph_file_in_pieces(input, XmlBody<Rules>(std::move(rules)), visitor, options.piece_bytes, options.budget);
}

}  // namespace

// All integer widths share one 64-bit signed type, and float is widened to double. For an unknown
// name the caller leaves the column's type undeclared.
std::optional<PropType> graphml_attr_type(std::string_view name) {
  const std::string t = detail::ascii_lower(name);
  if (t == "boolean" || t == "bool") return PropType::of(PropKind::Bool);
  if (t == "int" || t == "integer" || t == "long" || t == "short" || t == "byte") return PropType::of(PropKind::I64);
  if (t == "float" || t == "double") return PropType::of(PropKind::F64);
  if (t == "string") return PropType::of(PropKind::Utf8);
  return std::nullopt;
}

std::optional<PropType> gexf_attr_type(std::string_view name) {
  const std::string t = detail::ascii_lower(name);
  if (t == "boolean") return PropType::of(PropKind::Bool);
  if (t == "integer" || t == "long" || t == "short" || t == "byte" || t == "biginteger") {
    return PropType::of(PropKind::I64);
  }
  if (t == "float" || t == "double" || t == "bigdecimal") return PropType::of(PropKind::F64);
  if (t == "string" || t == "char" || t == "anyuri" || t == "date" || t == "time" || t == "datetime") {
    return PropType::of(PropKind::Utf8);
  }
  // List types such as "liststring" are kept as text and not split into their items.
  if (t.size() >= 4 && t.starts_with("list")) return PropType::of(PropKind::Utf8);
  return std::nullopt;
}

Status read_graphml(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                    GraphFileReadOptions const& options) {
  GraphMlRules rules;
  rules.path = &path;
  return run_reader(path, std::move(progress), std::move(rules), visitor, options);
}

Status read_gexf(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                 GraphFileReadOptions const& options) {
  // These columns come from tags and attributes that a GEXF file does not declare itself, so they
  // are declared up front, before any node or edge uses them. Colour and kind are given no type.
  visitor.declare_key(false, "@label", "label", PropType::of(PropKind::Utf8), std::nullopt);
  visitor.declare_key(false, "@color", "color", std::nullopt, std::nullopt);
  visitor.declare_key(false, "@size", "size", PropType::of(PropKind::F64), std::nullopt);
  visitor.declare_key(true, "@weight", "weight", PropType::of(PropKind::F64), std::nullopt);
  visitor.declare_key(true, "@label", "label", PropType::of(PropKind::Utf8), std::nullopt);
  visitor.declare_key(true, "@kind", "kind", std::nullopt, std::nullopt);
  GexfRules rules;
  // Only a pointer is stored, and each copy of the rules shares it, so the caller's path must stay
  // alive for the whole read.
  rules.path = &path;
  return run_reader(path, std::move(progress), std::move(rules), visitor, options);
}

}  // namespace orbel::import
