/*
 * Gathers the view held by the open workspace and turns it, or a legend, into text. A capture
 * fills a Snapshot from the workspace; a Dump then walks the value through overloads of write,
 * where a record names its fields and each field calls write again for its own value. All text
 * gathers in one string, and a nesting level is shared by the calls: what opens a compound value
 * raises the level and what closes it lowers it, so the two must come in pairs. The same walk
 * serves both forms, and a flag set at construction decides between line breaks and a single line.
 */
#include "app/state/state_dump.hpp"

#include <cmath>
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "core/durable.hpp"

namespace orbel::app {
namespace {

using render::ClassMethod;
using render::Cvd;
using render::EdgeNorm;
using render::GroupRule;
using render::Palette;
using render::PredicateOp;
using render::ScaleKind;

// The enumerator's value is the index into the table, so value 1 gives "Log". The names must stand
// in the order of the enum's declaration, and a new enumerator needs its name here at the same
// position, since nothing checks the range. The same holds for the overloads that follow.
std::string_view name_of(ScaleKind k) {
  constexpr std::string_view n[] = {"Linear", "Log", "Sqrt", "Quantile", "Auto"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(Palette k) {
  constexpr std::string_view n[] = {"Viridis", "Magma", "Plasma", "Inferno", "Categorical",
                                    "Ember",   "Ice",   "Ash",    "Stellar"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(Cvd k) {
  constexpr std::string_view n[] = {"Protan", "Deutan", "Tritan"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(ClassMethod k) {
  constexpr std::string_view n[] = {"EqualInterval", "Quantile", "Jenks", "Custom"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(GroupRule k) {
  constexpr std::string_view n[] = {"Mean", "Max"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(EdgeNorm k) {
  constexpr std::string_view n[] = {"None", "Length", "OutDegree"};
  return n[static_cast<std::size_t>(k)];
}
// The leading "None" shifts this table by one against the one for Field::Kind: "InDegree" is index
// 3 here and 2 there, so the two can't share a table.
std::string_view name_of(render::MappingSource::Kind k) {
  constexpr std::string_view n[] = {"None", "NodeProperty", "Analysis", "InDegree", "OutDegree", "Degree"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(render::Field::Kind k) {
  constexpr std::string_view n[] = {"Prop", "Analysis", "InDegree", "OutDegree", "Degree"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(PredicateOp k) {
  constexpr std::string_view n[] = {"Eq", "Ne", "Lt", "Le", "Gt", "Ge", "Contains", "IsNull", "NotNull"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(NodeSetStep::Op k) {
  constexpr std::string_view n[] = {"Replace", "Add", "Sub", "Intersect"};
  return n[static_cast<std::size_t>(k)];
}
std::string_view name_of(FocusDir k) {
  constexpr std::string_view n[] = {"Out", "In", "Both"};
  return n[static_cast<std::size_t>(k)];
}

// Keeps the enum overload of write apart from those for numbers. An enum is neither integral nor
// floating point to the language's type traits, so an enum value matches just this one and goes on
// to name_of.
template <class T>
concept Enum = std::is_enum_v<T>;

// Writes values at a nesting level; a compound value opens on the current
// line and closes on its own line at that level. In the one-line form the
// same values are written without line breaks: "Name { a: 1, b: [x, y] }",
// "Some(x)", "(a, b)".
class Dump {
 public:
  explicit Dump(bool one_line = false) : one_line_(one_line) {}
  // Grows by appending. The functions at the end of the file move it out, so one Dump serves for
  // one text.
  std::string out;

  // A bool is also an integral type; this overload wins over the template below because it is an
  // exact match and not a template.
  void write(bool v) { out += v ? "true" : "false"; }
  void write(std::integral auto v) { fmt::format_to(std::back_inserter(out), "{}", v); }
  void write(std::floating_point auto v) {
    // NaN and the infinities have to leave before the test for ".0" at the end: their text may
    // hold neither a dot nor an "e", and "inf" would become "inf.0".
    if (std::isnan(v)) {
      out += "NaN";
      return;
    }
    if (std::isinf(v)) {
      out += v < 0 ? "-inf" : "inf";
      return;
    }
    std::string const text = fmt::format("{}", v);
    out += text;
    // Marks a whole number as floating point: 3.0 is formatted as "3" and becomes "3.0", while
    // "0.5" and "1e+20" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) out += ".0";
  }
  // The backslash is escaped too, so that a real line break and a backslash followed by the letter
  // n stay different in the text. Other bytes, tabs and UTF-8 among them, pass through unchanged.
  void write(std::string const& v) {
    out.push_back('"');
    for (char const c : v) {
      if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else out.push_back(c);
    }
    out.push_back('"');
  }
  template <Enum E>
  void write(E v) {
    out += name_of(v);
  }
  // On one line a held 5 grows from "Some(" to "Some(5, " and close cuts the separator, which
  // leaves "Some(5)".
  template <class T>
  void write(std::optional<T> const& v) {
    if (!v) {
      out += "None";
      return;
    }
    open("Some(");
    item(*v);
    close(")");
  }
  template <class T>
  void write(std::vector<T> const& v) {
    list(v);
  }
  template <class T, std::size_t N>
  void write(std::array<T, N> const& v) {
    list(v);
  }
  template <class A, class B>
  void write(std::pair<A, B> const& v) {
    open("(");
    item(v.first);
    item(v.second);
    close(")");
  }
  // The entries come in the map's key order, not in the order of insertion, so equal maps give
  // equal text. Key and value share a line, which is why the loop does by hand what item does for
  // a single value.
  template <class K, class V>
  void write(std::map<K, V> const& v) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    open("{");
    for (auto const& [k, value] : v) {
      indent();
      write(k);
      out += ": ";
      write(value);
      separate();
    }
    close("}");
  }
  // A null list prints as "[]", just as an empty one does. The static vector gives the null case
  // an object to refer to, so neither branch copies the list.
  void write(render::MemberList const& v) {
    static std::vector<std::string> const empty;
    list(v ? *v : empty);
  }

  // The comma operator runs the field calls from left to right, so their order in the lambda is
  // the order in the text. Moving one changes the dump for all views; the other records work the
  // same way.
  void write(render::Camera const& v) { record("Camera", [&] { field("center", v.center), field("zoom", v.zoom); }); }
  void write(render::MappingSource const& v) {
    record("MappingSource", [&] { field("kind", v.kind), field("name", v.name); });
  }
  void write(render::Classes const& v) {
    record("Classes", [&] { field("method", v.method), field("count", v.count), field("breaks", v.breaks); });
  }
  void write(render::ColorMap const& v) {
    record("ColorMap", [&] {
      field("source", v.source), field("scale", v.scale), field("palette", v.palette), field("domain", v.domain),
          field("categorical", v.categorical), field("group_rule", v.group_rule), field("top_k", v.top_k),
          field("cvd_sim", v.cvd_sim), field("classes", v.classes), field("category_colors", v.category_colors),
          field("class_colors", v.class_colors), field("view", v.view);
    });
  }
  void write(render::SizeMap const& v) {
    record("SizeMap", [&] {
      field("source", v.source), field("scale", v.scale), field("min_px", v.min_px), field("max_px", v.max_px);
    });
  }
  void write(render::Mark const& v) {
    record("Mark", [&] {
      field("name", v.name), field("color", v.color), field("size", v.size), field("labels", v.labels),
          field("visible", v.visible), field("nodes", v.nodes);
    });
  }
  void write(render::Style const& v) {
    record("Style", [&] {
      field("color", v.color), field("size", v.size), field("base_node_px", v.base_node_px),
          field("edge_px", v.edge_px), field("edge_alpha", v.edge_alpha), field("show_edges", v.show_edges),
          field("show_arrows", v.show_arrows), field("show_labels", v.show_labels),
          field("label_field", v.label_field), field("taper", v.taper), field("edge_norm", v.edge_norm),
          field("crossing_dim", v.crossing_dim), field("contours", v.contours), field("meta_graph", v.meta_graph),
          field("composite", v.composite), field("bundle", v.bundle), field("node_color", v.node_color),
          field("edge_color", v.edge_color), field("marks", v.marks), field("dim_unmarked", v.dim_unmarked);
    });
  }
  void write(render::LegendCategory const& v) {
    record("LegendCategory", [&] { field("label", v.label), field("color", v.color), field("count", v.count); });
  }
  void write(render::ClassEntry const& v) {
    record("ClassEntry", [&] { field("lo", v.lo), field("hi", v.hi), field("color", v.color), field("count", v.count); });
  }
  void write(render::ValueStats const& v) {
    record("ValueStats", [&] {
      field("min", v.min), field("max", v.max), field("mean", v.mean), field("count", v.count), field("hist", v.hist),
          field("hist_log", v.hist_log), field("pos_min", v.pos_min), field("non_positive", v.non_positive);
    });
  }
  void write(render::LegendMark const& v) {
    record("LegendMark", [&] {
      field("name", v.name), field("color", v.color), field("visible", v.visible), field("present", v.present),
          field("missing", v.missing), field("drawn", v.drawn);
    });
  }
  void write(render::Legend const& v) {
    record("Legend", [&] {
      field("title", v.title), field("domain", v.domain), field("scale", v.scale), field("categories", v.categories),
          field("nulls", v.nulls), field("population", v.population), field("aggregate_rule", v.aggregate_rule),
          field("approximate", v.approximate), field("notes", v.notes), field("quantiles", v.quantiles),
          field("stats", v.stats), field("classes", v.classes), field("category_codes", v.category_codes),
          field("marks", v.marks), field("partition", v.partition);
    });
  }
  void write(render::Field const& v) { record("Field", [&] { field("kind", v.kind), field("name", v.name); }); }
  void write(render::Predicate const& v) {
    record("Predicate", [&] { field("field", v.field), field("op", v.op), field("value", v.value); });
  }
  void write(render::EdgeView const& v) {
    record("EdgeView", [&] { field("window", v.window), field("baseline", v.baseline), field("types", v.types); });
  }
  void write(script::RangeTerm const& v) {
    record("RangeTerm", [&] { field("field", v.field), field("lo", v.lo), field("hi", v.hi); });
  }
  // A node source by its variant name; the sources without data by name alone.
  void write(script::SetSource const& v) {
    std::visit(
        [&]<class S>(S const& s) {
          if constexpr (std::is_same_v<S, script::LassoSource>) {
            record("Lasso", [&] { field("points", s.points); });
          } else if constexpr (std::is_same_v<S, script::WhereSource>) {
            record("Where", [&] { field("field", s.field), field("op", s.op), field("value", s.value); });
          } else if constexpr (std::is_same_v<S, script::RangeSource>) {
            record("Range", [&] { field("terms", s.terms); });
          } else if constexpr (std::is_same_v<S, script::NodesSource>) {
            record("Nodes", [&] { field("nodes", s.nodes); });
          } else if constexpr (std::is_same_v<S, script::SearchSource>) {
            out += "Search";
          } else if constexpr (std::is_same_v<S, script::FocusSource>) {
            out += "Focus";
          } else {
            // Takes whatever source no branch above names, so a new kind of source needs its own
            // branch, or it would be printed as "Filter".
            out += "Filter";
          }
        },
        v);
  }
  // Borrows the pair form, with the operation first: adding the search hits reads "(Add, Search)"
  // on one line.
  void write(NodeSetStep const& v) { write(std::pair(v.op, v.source)); }
  // Each kind prints the fields listed in its case and no others, so a value left over in a field
  // of another kind doesn't show in the dump.
  void write(FocusQuery const& v) {
    switch (v.kind) {
      case FocusQuery::Kind::Neighborhood:
        record("Neighborhood", [&] { field("seed", v.seed), field("dir", v.dir), field("hops", v.hops); });
        break;
      case FocusQuery::Kind::Path:
        // A path keeps its start in `seed`, the member the other kinds use for their node, and
        // prints it as "from".
        record("Path", [&] { field("from", v.seed), field("to", v.to); });
        break;
      case FocusQuery::Kind::Doi:
        record("Doi", [&] {
          field("seed", v.seed), field("dir", v.dir), field("hops", v.hops), field("keep", v.keep),
              field("expanded", v.expanded);
        });
        break;
      case FocusQuery::Kind::Reach:
        record("Reach", [&] { field("seed", v.seed), field("forward", v.forward); });
        break;
    }
  }
  // The selection: its kind's variant holding the index.
  void write_selection(std::optional<std::pair<std::uint8_t, std::uint32_t>> const& v) {
    if (!v) {
      out += "None";
      return;
    }
    constexpr std::string_view kinds[] = {"Node", "Edge", "Group"};
    // The line breaks are written directly and not through open and close, so this method gives
    // the indented form whatever the flag says; snapshot is its caller. Node 7 gives "Some(",
    // "Node(", "7,", ")," and ")" on five lines. Both levels raised here must be lowered again, or
    // all that follows is indented too far.
    out += "Some(\n";
    ++level_;
    indent();
    // The kind is a plain byte here, so it is checked before it serves as an index; 3 and above
    // print as "Unknown".
    out += v->first < 3 ? kinds[v->first] : std::string_view("Unknown");
    out += "(\n";
    ++level_;
    item(v->second);
    --level_;
    indent();
    out += "),\n";
    --level_;
    indent();
    out += ")";
  }

  // The selection is written by hand because field would print its kind as a number. The
  // snapshot's origins are left out, so two views that differ in nothing else give the same text.
  void snapshot(Snapshot const& s) {
    record("Snapshot", [&] {
      field("layout", s.layout), field("camera", s.camera), field("style", s.style), field("filters", s.filters),
          field("edges", s.edges), field("set_ops", s.set_ops), field("groups", s.groups),
          field("search", s.search);
      indent();
      out += "selection: ";
      write_selection(s.selection);
      out += ",\n";
      field("focus", s.focus);
    });
    out += "\n";
  }

 private:
  bool one_line_ = false;
  // Counts the compound values now open. It is kept in the one-line form as well, where indent
  // ignores it.
  int level_ = 0;

  void indent() {
    if (!one_line_) out.append(static_cast<std::size_t>(level_) * 4, ' ');
  }
  // After each element; the one-line form drops the last separator on close.
  void separate() { out += one_line_ ? ", " : ",\n"; }
  void open(std::string_view opening) {
    out += opening;
    if (!one_line_) out += '\n';
    ++level_;
  }
  void close(std::string_view closing) {
    // Lowered before the indent, so that the closing bracket lines up with the line that opened
    // the value and not with its elements.
    --level_;
    if (one_line_) {
      // A body that wrote nothing still ends in its opening, which doesn't match and stays whole.
      // A string value can't be cut by mistake either, since it ends in a quote.
      if (out.ends_with(", ")) out.resize(out.size() - 2);
    } else {
      indent();
    }
    out += closing;
  }
  template <class T>
  void item(T const& v) {
    indent();
    write(v);
    separate();
  }
  // Handles the empty list apart, so that it stays "[]" on the line of its field and doesn't open
  // a block with nothing in it.
  template <class R>
  void list(R const& v) {
    if (std::empty(v)) {
      out += "[]";
      return;
    }
    open("[");
    for (auto const& x : v) item(x);
    close("]");
  }
  // Writes no break after the colon, so a compound value opens on the line of its name and indents
  // its own content one level deeper.
  template <class T>
  int field(std::string_view name, T const& v) {
    indent();
    out += name;
    out += ": ";
    write(v);
    separate();
    return 0;
  }
  // On one line the body leaves "Name { a: 1, "; close cuts the last separator and adds " }",
  // giving "Name { a: 1 }".
  template <class F>
  void record(std::string_view name, F&& fields) {
    out += name;
    open(one_line_ ? " { " : " {");
    fields();
    close(one_line_ ? " }" : "}");
  }
};

}  // namespace

std::optional<Snapshot> capture_view_snapshot(AppState const& state) {
  if (!state.workspace) return std::nullopt;
  auto const& ws = *state.workspace;
  if (!ws.dataset || !ws.scene || !ws.style_columns || !ws.camera_fitted) return std::nullopt;
  Snapshot s;
  s.layout = ws.layout_slot;
  s.camera = ws.camera;
  s.style = ws.style;
  s.filters = ws.predicates;
  s.edges = ws.edge_view;
  s.set_ops = ws.node_set_steps;
  // Name first, steps second: view_diff.cpp reads the pair in this order when it compares layers.
  for (auto const& layer : ws.layers) s.groups.emplace_back(layer.name, layer.steps);
  s.search = ws.search_text;
  // The kind becomes a byte whose values 0, 1 and 2 write_selection prints as "Node", "Edge" and
  // "Group"; view_diff.cpp casts it back to the enum.
  if (ws.selection) s.selection = std::pair(static_cast<std::uint8_t>(ws.selection->kind), ws.selection->index);
  // Takes just the query of the focus, so two views are compared by what was asked for and not by
  // the nodes it led to.
  if (ws.focus) s.focus = ws.focus->query;
  s.origins.value = ws.origins;
  return s;
}

bool write_state_dump(AppState const& state, std::filesystem::path const& path) {
  auto const snapshot = capture_view_snapshot(state);
  // Returns before the path is touched, so a file from an earlier dump stays as it was when there
  // is no view to write.
  if (!snapshot) return false;
  return core::write_file_durable(path, snapshot_dump_text(*snapshot)).has_value();
}

std::string snapshot_dump_text(Snapshot const& snapshot) {
  Dump dump;
  dump.snapshot(snapshot);
  // `out` is a member of a local object, which a return statement would copy; the explicit move
  // avoids that.
  return std::move(dump.out);
}

std::string legend_line(render::Legend const& legend) {
  Dump dump(true);
  dump.write(legend);
  return std::move(dump.out);
}

}  // namespace orbel::app
