/*
 * Writes a parsed command back as one statement of script text. format_script_command wraps the
 * caller's string in a Writer and visits the command variant with Format, whose overload for the
 * held type decides which parts follow the command word and in what order. Writer puts the spaces
 * between parts and quotes free text, while enumerators go through the word tables at the top.
 * Part order and keywords mirror what the parser reads, so a change on one side needs the same
 * change on the other.
 */
#include "script/formatter.hpp"

#include <fmt/format.h>

#include "script/literals.hpp"
#include "script/time_text.hpp"

namespace orbel::script {

// The enumerator's numeric value is the index, unchecked, so the table must follow the declaration
// order of SetOp. The parser casts positions in its own list of these words back to SetOp, which
// ties that list to the same order.
std::string_view set_op_word(SetOp op) {
  constexpr std::string_view kWords[] = {"replace", "add", "sub", "intersect"};
  return kWords[static_cast<std::size_t>(op)];
}

std::string_view direction_word(Direction direction) {
  constexpr std::string_view kWords[] = {"out", "in", "both"};
  return kWords[static_cast<std::size_t>(direction)];
}

std::string_view clear_target_word(ClearTarget target) {
  constexpr std::string_view kWords[] = {"selection", "focus", "filters", "search", "path", "all"};
  return kWords[static_cast<std::size_t>(target)];
}

// Follows the order of ShowTarget itself. The parser lists the same words in another order and
// pairs them with enumerators explicitly, so the two lists must not be copied over each other.
std::string_view show_target_word(ShowTarget target) {
  constexpr std::string_view kWords[] = {"edges",    "arrows",   "labels",   "taper",     "crossing-dim",
                                         "charts",   "communities", "arrangement", "alluvial", "contours",
                                         "meta-graph", "composite", "bundling"};
  return kWords[static_cast<std::size_t>(target)];
}

namespace {

// Appends " part" for each part.
class Writer {
 public:
  // Appends to whatever the string already holds. Since first_ starts out true for each Writer, no
  // space is put between earlier content and the command word; a caller that joins statements adds
  // its own separator.
  explicit Writer(std::string& out) : out_(out) {}
  Writer& word(std::string_view w) {
    space();
    out_ += w;
    return *this;
  }
  // For free text: a value such as a b comes out as "a b" in quotes and stays one token. word()
  // writes its argument verbatim, so it suits only keywords, numbers and colours.
  Writer& text(std::string_view t) { return word(quote_if_needed(t)); }
  Writer& number(double v) { return word(format_number(v)); }
  // 32-bit floats shown in the form of their widened 64-bit value.
  Writer& widened(float v) { return word(format_number(static_cast<double>(v))); }
  Writer& count(std::uint64_t v) { return word(fmt::format("{}", v)); }
  Writer& time(std::int64_t v) { return word(format_timestamp_micros(v)); }
  Writer& texts(std::vector<std::string> const& items) {
    for (auto const& item : items) text(item);
    return *this;
  }
  // An absent value writes nothing, not even a space, which is why optional parts come last in
  // their commands.
  Writer& optional_text(std::optional<std::string> const& t) {
    if (t) text(*t);
    return *this;
  }

 private:
  void space() {
    if (!first_) out_ += ' ';
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

// Holds the Writer by reference, so every overload continues the same output and the same
// first-part state. The templates serve families of commands that share a shape and differ only in
// their word W.
struct Format {
  Writer& w;

  template <CommandWord W>
  void operator()(BareCommand<W> const&) {
    w.word(W.view());
  }
  template <CommandWord W>
  void operator()(TextCommand<W> const& c) {
    w.word(W.view()).text(c.text);
  }
  template <CommandWord W>
  void operator()(CountCommand<W> const& c) {
    w.word(W.view()).count(c.value);
  }
  template <CommandWord W>
  void operator()(WidthCommand<W> const& c) {
    // Widening keeps the exact value but shows more digits: 0.3f is written as
    // 0.30000001192092896, which narrows to the same float when read.
    w.word(W.view()).widened(c.value);
  }
  void operator()(LabelFieldCommand const& c) {
    w.word(c.kWord);
    // The keyword stands for an absent text; the parser turns it back into a command without one.
    c.text ? w.text(*c.text) : w.word("none");
  }
  void operator()(CompareCommand const& c) {
    w.word(c.kWord);
    c.text ? w.text(*c.text) : w.word("off");
  }
  template <CommandWord W>
  void operator()(ParameterCommand<W> const& c) {
    w.word(W.view()).text(c.id);
    // Name and value are joined before quoting, so a value with a space gives "name=a b" as a
    // single quoted token. The parser then splits it at the first "=".
    for (auto const& [name, value] : c.params) w.text(fmt::format("{}={}", name, value));
  }
  template <CommandWord W>
  void operator()(TimeRangeCommand<W> const& c) {
    w.word(W.view());
    if (c.range) w.time(c.range->from).time(c.range->to);
    else w.word("off");
  }
  void operator()(LookCommand const& c) { w.word(c.kWord).number(c.x).number(c.y).number(c.zoom); }
  void operator()(ZoomCommand const& c) { w.word(c.kWord).number(c.zoom); }
  void operator()(SelectEdgeCommand const& c) { w.word(c.kWord).count(c.edge); }
  void operator()(ClearCommand const& c) { w.word(c.kWord).word(clear_target_word(c.target)); }
  void operator()(FocusCommand const& c) {
    w.word(c.kWord).word(direction_word(c.direction)).count(c.hops).optional_text(c.node);
  }
  void operator()(PathCommand const& c) { w.word(c.kWord).text(c.from).text(c.to); }
  void operator()(DoiCommand const& c) {
    w.word(c.kWord).word(direction_word(c.direction)).count(c.hops).count(c.budget).optional_text(c.node);
  }
  void operator()(ReachCommand const& c) { w.word(c.kWord).word(c.in ? "in" : "out").optional_text(c.node); }
  void operator()(SearchCommand const& c) { w.word(c.kWord).text(c.text); }
  void operator()(DomainCommand const& c) {
    w.word(c.kWord);
    if (c.range) w.number(c.range->first).number(c.range->second);
    else w.word("auto");
  }
  // One type serves two command words, so the flag picks the word instead of a kWord constant.
  void operator()(ShowCommand const& c) { w.word(c.shown ? "show" : "hide").word(show_target_word(c.target)); }
  void operator()(SizeRangeCommand const& c) { w.word(c.kWord).widened(c.min).widened(c.max); }
  void operator()(TopKCommand const& c) {
    w.word(c.kWord);
    c.k ? w.count(*c.k) : w.word("off");
  }
  void operator()(ClassesCommand const& c) {
    w.word(c.kWord);
    // The spec has three states: a named method with a count, explicit breaks after "custom", and
    // otherwise "off".
    if (auto const* m = std::get_if<ClassMethod>(&c.spec)) {
      w.text(m->method).count(m->count);
    } else if (auto const* b = std::get_if<ClassBreaks>(&c.spec)) {
      w.word("custom");
      for (double v : b->breaks) w.number(v);
    } else {
      w.word("off");
    }
  }
  void operator()(EdgeTypesCommand const& c) {
    w.word(c.kWord);
    c.types ? w.texts(*c.types) : w.word("all");
  }
  // Colours are written as stored, unquoted.
  void operator()(NodeColorCommand const& c) { w.word(c.kWord).word(c.color); }
  void operator()(EdgeColorCommand const& c) { w.word(c.kWord).word(c.color ? *c.color : "nodes"); }
  // The category is free text and may need quotes. The colour goes through word() because text()
  // would quote it for its "#", though the tokenizer already reads a bare colour as a word.
  void operator()(CategoryColorCommand const& c) { w.word(c.kWord).text(c.value).word(c.color ? *c.color : "auto"); }
  void operator()(ClassColorCommand const& c) { w.word(c.kWord).count(c.number).word(c.color ? *c.color : "auto"); }
  // Only the options that are set are written, so an option left out of the script stays left out.
  // The colour is an optional within an optional: the outer one says whether it is mentioned, and
  // an empty inner one gives "color=none". In "color=#e8553f" no quotes are needed, as the
  // tokenizer keeps a "#" right after "=" in the word.
  void operator()(MarkCommand const& c) {
    w.word(c.kWord).text(c.name);
    if (c.op) w.word(set_op_word(*c.op));
    if (c.color) w.word(*c.color ? "color=" + **c.color : std::string("color=none"));
    if (c.size) w.word("size=" + format_number_f32(*c.size));
    if (c.labels) w.word(*c.labels ? "labels=on" : "labels=off");
    if (c.visible) w.word(*c.visible ? "visible=on" : "visible=off");
  }
  void operator()(MarkNodesCommand const& c) { w.word(c.kWord).text(c.name).texts(c.nodes); }
  void operator()(MarkRenameCommand const& c) { w.word(c.kWord).text(c.old_name).text(c.new_name); }
  void operator()(MarkOrderCommand const& c) { w.word(c.kWord).texts(c.names); }
  void operator()(DimUnmarkedCommand const& c) {
    // Zero becomes "off", which the parser reads as 0 again; 0.25 is written as "0.25".
    w.word(c.kWord);
    // Not "<= 0" alone: NaN is written as itself.
    if (c.factor <= 0.0f) w.word("off");
    else w.word(format_number_f32(c.factor));
  }
  void operator()(FilterCommand const& c) { w.word(c.kWord).text(c.field).text(c.op).text(c.value); }
  void operator()(SetCommand const& c) {
    w.word(c.kWord).word(set_op_word(c.op));
    std::visit(
        [&](auto const& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, LassoSource>) {
            w.word("lasso");
            for (auto const& [x, y] : s.points) w.number(x).number(y);
          } else if constexpr (std::is_same_v<S, WhereSource>) {
            w.word("where").text(s.field).text(s.op).text(s.value);
          } else if constexpr (std::is_same_v<S, RangeSource>) {
            w.word("range");
            for (auto const& t : s.terms) w.text(t.field).number(t.lo).number(t.hi);
          } else if constexpr (std::is_same_v<S, NodesSource>) {
            w.word("nodes").texts(s.nodes);
          } else if constexpr (std::is_same_v<S, SearchSource>) {
            w.word("search");
          } else if constexpr (std::is_same_v<S, FocusSource>) {
            w.word("focus");
          } else {
            // The last branch takes whatever source type has no branch above, so a newly added
            // source would be written as "filter" until it gets its own.
            w.word("filter");
          }
        },
        c.source);
  }
  void operator()(SetClearCommand const& c) { w.word(c.kWord).word("clear"); }
  void operator()(LensCommand const& c) {
    w.word(c.kWord).text(c.mode);
    if (c.category) w.count(*c.category);
  }
  void operator()(LensAtCommand const& c) {
    w.word(c.kWord);
    if (c.place) w.number(c.place->x).number(c.place->y).number(c.place->radius);
    else w.word("off");
  }
  void operator()(ProfileCommand const& c) {
    w.word(c.kWord);
    if (c.group) w.text(c.group->field).count(c.group->group);
    else w.word("off");
  }
};

}  // namespace

void format_script_command(std::string& out, ScriptCommand const& command) {
  Writer w(out);
  // Visiting picks the overload at compile time, so a command type that no overload accepts fails
  // to build.
  std::visit(Format{w}, command);
}

std::string format_script_command(ScriptCommand const& command) {
  std::string out;
  format_script_command(out, command);
  return out;
}

// Gives the first word without formatting the arguments. The word comes from the command's type,
// except for ShowCommand, where the flag chooses between two.
std::string_view command_word(ScriptCommand const& command) {
  return std::visit(
      [](auto const& c) -> std::string_view {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ShowCommand>) return c.shown ? "show" : "hide";
        else return C::kWord;
      },
      command);
}

}  // namespace orbel::script
