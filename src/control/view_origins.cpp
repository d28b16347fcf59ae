/*
 * Tracks what each part of a view was made from, as sets of tokens: field names, role words such
 * as the time role, and "analysis:" names of stored results. command_reads works out a command's
 * inputs from the view as it stood before the command, and note_command puts them into the part
 * the command changes, so commands must be noted one by one in the order they run. describes
 * answers the reverse question, what the part a command is about holds now. Tokens of stored
 * results can later be replaced by those results' own lineage, and the parts are turned into keyed
 * lists and back for saved views.
 */
#include "control/view_origins.hpp"
#include "control/recorded_reads.hpp"

#include <type_traits>
#include <variant>

#include "analysis/lineage.hpp"
#include "analysis/result_store.hpp"
#include "core/reads.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"
#include "store/layout/position_csv.hpp"
#include "store/layout/slots.hpp"
#include "store/props.hpp"
#include "viewmodel/property_search.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::control {

// Imported positions record unknown input in the store's words.
static_assert(kUnknownInput == store::kUnrecordedInput);
// The data's accessors tell the roles they read in the same words.
static_assert(kWeightRole == core::kReadWeightRole && kTimeRole == core::kReadTimeRole &&
              kTypeRole == core::kReadTypeRole);

namespace {

// Marks and groups carry user-given names, so their part names get a prefix: a mark called "size"
// becomes "mark:size" and cannot be taken for the size part.
constexpr std::string_view kMarkPart = "mark:";
constexpr std::string_view kGroupPart = "group:";

// The first prefix stays in the token, because closing looks for it to find stored results. The
// second is stripped, so "prop:age" and "age" give one and the same token.
constexpr std::string_view kAnalysisPrefix = "analysis:";
constexpr std::string_view kPropPrefix = "prop:";
// The stored result whose first node column a degree-of-interest focus ranks by.
constexpr std::string_view kDoiScores = "pagerank";

// Set union: a token already present stays once, so parts can be joined repeatedly without
// growing.
Origins& operator|=(Origins& into, Origins const& more) {
  into.insert(more.begin(), more.end());
  return into;
}

}  // namespace

// The same text serves as a part's name, as a key in saved origins and as a reference in a node
// list's made_from. Those who read it back cut the prefix off, so the form must stay the same in
// all three.
std::string mark_origin(std::string_view name) { return std::string(kMarkPart) + std::string(name); }
std::string result_origin(std::string_view name) { return std::string(kAnalysisPrefix) + std::string(name); }

namespace {

// A mark with no entry counts as made from nothing, the same answer as for a mark whose set is
// empty.
Origins mark_origins(ViewOrigins const& view, std::string_view name) {
  auto it = view.marks.find(name);
  return it == view.marks.end() ? Origins{} : it->second;
}

// What a `set` step reads.
Origins step_reads(ViewOrigins const& before, script::SetSource const& source) {
  // Each kind of source either names its fields itself or stands for a part of the view, in which
  // case that part's whole set is handed on.
  return std::visit(
      [&](auto const& s) -> Origins {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, script::WhereSource>) {
          return source_origins(s.field);
        } else if constexpr (std::is_same_v<T, script::RangeSource>) {
          Origins out;
          // Whether a node is chosen depends on each term's field, so the terms' origins are
          // joined: terms on "age" and "prop:city" give "age" and "city".
          for (auto const& term : s.terms) out |= source_origins(term.field);
          return out;
        } else if constexpr (std::is_same_v<T, script::FilterSource>) {
          return before.filters;
        } else if constexpr (std::is_same_v<T, script::SearchSource>) {
          return before.search;
        } else if constexpr (std::is_same_v<T, script::LassoSource>) {
          // Which nodes fall inside is the shown layout's doing.
          return before.positions;
        } else if constexpr (std::is_same_v<T, script::NodesSource>) {
          // Listed nodes name no field; those the window listed from a mark
          // or a result keep what that was made from.
          Origins out;
          // A mark reference is resolved now, to the origins the mark has at this moment, so a
          // later change or removal of the mark does not alter what this step read. With made_from
          // holding "mark:a" and "analysis:pagerank", and mark a made from "age", the result is
          // "age" and "analysis:pagerank".
          for (auto const& from : s.made_from) {
            if (from.starts_with(kMarkPart)) out |= mark_origins(before, std::string_view(from).substr(kMarkPart.size()));
            else out.insert(from);
          }
          return out;
        } else {
          // The focus's members are what the focus was found from.
          return before.focus;
        }
      },
      source);
}

}  // namespace

Origins source_origins(std::string_view text) {
  // Tested before any prefix is cut, so a field that is really called "none" can still be named as
  // "prop:none".
  if (text.empty() || text == "none") return {};
  if (text.starts_with(kAnalysisPrefix)) {
    // Lineage is kept per result, not per column, so the column is dropped:
    // "analysis:pagerank/score" gives "analysis:pagerank". Without a slash, find returns npos and
    // the whole rest is the name.
    auto const rest = text.substr(kAnalysisPrefix.size());
    return {result_origin(rest.substr(0, rest.find('/')))};
  }
  if (text.starts_with(kPropPrefix)) text.remove_prefix(kPropPrefix.size());
  return {std::string(text)};
}

Origins layout_origins(std::optional<std::vector<std::string>> const& lineage) {
  // No lineage at all means the input was not recorded and gives the unknown token. A lineage that
  // is present but empty means there were no inputs and gives an empty set, so the two must not be
  // confused.
  if (!lineage) return {std::string(kUnknownInput)};
  return {lineage->begin(), lineage->end()};
}

Origins shown_layout_origins(store::Dataset const& dataset, std::string_view slot) {
  // The slot name is checked before the store is asked to read by it. An empty or invalid name, or
  // a slot without metadata, gives an empty set; metadata that lacks a lineage gives the unknown
  // token through layout_origins.
  if (slot.empty() || !store::is_valid_slot_name(slot)) return {};
  auto meta = store::read_layout_meta(dataset, slot);
  return meta ? layout_origins(meta->lineage) : Origins{};
}

// A camera is a place in the shown layout, so it takes on the origins of the positions. This is a
// copy: when another layout is shown later, the camera keeps the old origins until it is set
// again.
void note_camera_set(ViewOrigins& view) { view.camera = view.positions; }

// Gives the names of the node fields a search looks through, in the form command_reads takes as
// `searched`.
Origins search_origins(store::Dataset const& dataset, std::span<std::string const> skipped) {
  Origins out;
  for (auto& f : viewmodel::search_fields(dataset.node_props().fields(), skipped)) out.insert(std::move(f.name));
  return out;
}

namespace {

template <class T, class... Ts>
constexpr bool one_of = (std::is_same_v<T, Ts> || ...);

// The commands that set where the camera looks: a place in the shown layout.
template <class T>
constexpr bool sets_camera = one_of<T, script::LookCommand, script::ZoomCommand, script::CenterCommand, script::FitCommand>;

// The commands that read nothing of the data an agent could be told of: the
// look, structure alone (a neighbourhood, an unweighted
// path), a shown layout (its positions are noted where the window shows it),
// a stored analysis's own record, files. Every other command says what it
// reads below: a command missing from both does not compile.
template <class T>
constexpr bool reads_no_data =
    one_of<T, script::SelectCommand, script::SelectEdgeCommand, script::SelectGroupCommand, script::GroupCommand,
           script::ClearCommand, script::FocusCommand, script::PathCommand, script::ScaleCommand,
           script::SizeScaleCommand, script::PaletteCommand, script::GroupsCommand, script::ShowCommand,
           script::NodePxCommand, script::SizeRangeCommand, script::EdgeWidthCommand, script::EdgeAlphaCommand,
           script::EdgeNormCommand, script::TopKCommand, script::CvdSimCommand, script::NodeColorCommand,
           script::EdgeColorCommand, script::MarkRemoveCommand, script::MarkRenameCommand, script::MarkOrderCommand,
           script::DimUnmarkedCommand, script::AnalyzeCommand, script::ComputeCommand, script::LayoutCommand,
           script::SetClearCommand, script::MetaNodeRemoveCommand, script::LensCommand, script::LensAtCommand,
           script::CompareCommand, script::SimilarCommand, script::SuggestCommand, script::SaveViewCommand,
           script::LoadViewCommand, script::ExportSubCommand, script::ExportGraphCommand,
           script::ExportImageCommand, script::ExportPositionsCommand, script::WaitCommand, script::UndoCommand,
           script::RedoCommand>;

}  // namespace

// `before` must be the view as it was before the command ran, since several commands read the very
// part they go on to replace. The result is a fresh set and the view is left alone.
Origins command_reads(ViewOrigins const& before, script::ScriptCommand const& command, Origins const& searched) {
  return std::visit(
      [&](auto const& c) -> Origins {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, script::ColorCommand> || std::is_same_v<T, script::SizeCommand>) {
          return source_origins(c.text);
        } else if constexpr (sets_camera<T>) {
          return before.positions;
        } else if constexpr (std::is_same_v<T, script::LabelFieldCommand>) {
          // Without a text the command names no label field, so nothing is read.
          return c.text ? source_origins(*c.text) : Origins{};
        } else if constexpr (std::is_same_v<T, script::FilterCommand>) {
          return source_origins(c.field);
        } else if constexpr (std::is_same_v<T, script::DomainCommand> || std::is_same_v<T, script::ClassesCommand> ||
                             std::is_same_v<T, script::ClassColorCommand> ||
                             std::is_same_v<T, script::CategoryColorCommand>) {
          // Their numbers and values are the colour field's.
          return before.colour;
        } else if constexpr (std::is_same_v<T, script::SearchCommand>) {
          // A search reads all the searched fields, whichever of them matched, because a node's
          // absence from the hits tells of each of them too. An empty text looks for nothing.
          return c.text.empty() ? Origins{} : searched;
        } else if constexpr (std::is_same_v<T, script::SetCommand>) {
          return step_reads(before, c.source);
        } else if constexpr (std::is_same_v<T, script::MarkCommand>) {
          // A mark filled from the node set reads what the set was made
          // from; a mark made anew without a step is filled from it too.
          bool const fills = c.op ? *c.op != script::SetOp::Sub || before.marks.contains(c.name)
                                  : !before.marks.contains(c.name);
          // Subtracting from an existing mark counts as reading, since which members remain
          // depends on the node set. Subtracting from a mark that does not exist has nothing to
          // take away, and naming an existing mark without a step leaves its members as they are,
          // so both read nothing.
          return fills ? before.node_set : Origins{};
        } else if constexpr (std::is_same_v<T, script::MarkNodesCommand>) {
          // Members listed anew keep what the mark was made from: the mark
          // menu lists its members with one node more or less.
          return mark_origins(before, c.name);
        } else if constexpr (std::is_same_v<T, script::SaveMarksCommand>) {
          // The stored result holds every mark's members.
          Origins out;
          for (auto const& [name, origins] : before.marks) out |= origins;
          return out;
        } else if constexpr (std::is_same_v<T, script::EdgeTypesCommand>) {
          // Without a list of types the edges are no longer chosen by type, so the type role is
          // not read.
          return c.types ? Origins{std::string(kTypeRole)} : Origins{};
        } else if constexpr (std::is_same_v<T, script::WindowCommand> || std::is_same_v<T, script::BaselineCommand>) {
          // The time role is given even for a window without a range; note_command sorts that case
          // out when it updates the edges.
          return {std::string(kTimeRole)};
        } else if constexpr (std::is_same_v<T, script::ReachCommand>) {
          // Time-respecting paths follow the edges' times.
          return {std::string(kTimeRole)};
        } else if constexpr (std::is_same_v<T, script::DoiCommand>) {
          // Interest ranks by the stored scores and favours the node set's members.
          Origins out = before.node_set;
          out.insert(result_origin(kDoiScores));
          return out;
        } else if constexpr (std::is_same_v<T, script::ExpandCommand>) {
          // The old focus must be among the reads, because note_command replaces the focus with
          // them. Leaving it out would lose what the expanded members were first found from.
          Origins out = before.focus;
          out |= before.node_set;
          out.insert(result_origin(kDoiScores));
          return out;
        } else if constexpr (std::is_same_v<T, script::ProfileCommand>) {
          // A group's profile is of the field it is grouped by.
          return c.group ? source_origins(c.group->field) : Origins{};
        } else if constexpr (std::is_same_v<T, script::MetaNodeCommand>) {
          // A meta-node gathers the node set's members, drawn where they lie.
          Origins out = before.node_set;
          out |= before.positions;
          return out;
        } else {
          static_assert(reads_no_data<T>, "say what the command reads of the data");
          return {};
        }
      },
      command);
}

// Differs from command_reads in giving what a part holds, not what a command takes in. For a
// domain command this is the colour domain's own set, while command_reads gives the colour's.
// Commands that match no branch give an empty set.
Origins describes(ViewOrigins const& now, script::ScriptCommand const& command) {
  return std::visit(
      [&](auto const& c) -> Origins {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, script::DomainCommand> || std::is_same_v<T, script::ClassesCommand> ||
                      std::is_same_v<T, script::ClassColorCommand>) {
          return now.colour_domain;
        } else if constexpr (std::is_same_v<T, script::CategoryColorCommand>) {
          return now.categories;
        } else if constexpr (sets_camera<T>) {
          return now.camera;
        } else if constexpr (std::is_same_v<T, script::SearchCommand>) {
          return now.search;
        } else if constexpr (std::is_same_v<T, script::SetCommand>) {
          return now.node_set;
        } else if constexpr (std::is_same_v<T, script::MarkCommand> || std::is_same_v<T, script::MarkNodesCommand>) {
          return mark_origins(now, c.name);
        } else if constexpr (std::is_same_v<T, script::MetaNodeCommand>) {
          // Looked up with find, so a name without a group gives an empty set.
          auto it = now.groups.find(c.text);
          return it == now.groups.end() ? Origins{} : it->second;
        } else if constexpr (std::is_same_v<T, script::SaveMarksCommand>) {
          Origins out;
          for (auto const& [name, origins] : now.marks) out |= origins;
          return out;
        } else if constexpr (std::is_same_v<T, script::FocusCommand> || std::is_same_v<T, script::PathCommand> ||
                             std::is_same_v<T, script::DoiCommand> || std::is_same_v<T, script::ExpandCommand> ||
                             std::is_same_v<T, script::ReachCommand>) {
          return now.focus;
        } else {
          return {};
        }
      },
      command);
}

void note_command(ViewOrigins& view, script::ScriptCommand const& command, Origins const& searched) {
  note_command(view, command, searched, Origins{});
}

// `recorded` holds further tokens that go wherever the command's own reads go. Commands that keep
// nothing, such as a removal, drop them together with the reads.
void note_command(ViewOrigins& view, script::ScriptCommand const& command, Origins const& searched,
                  Origins const& recorded) {
  // Worked out before anything is changed, because a command may read the part it overwrites. With
  // focus {"a"} and node set {"b"}, an expand gives "a", "b" and "analysis:pagerank", which then
  // become the new focus.
  Origins reads = command_reads(view, command, searched);
  reads |= recorded;
  std::visit(
      [&](auto const& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, script::ColorCommand>) {
          view.colour = std::move(reads);
        } else if constexpr (sets_camera<T>) {
          view.camera = std::move(reads);
        } else if constexpr (std::is_same_v<T, script::EdgeTypesCommand>) {
          // Types and time window share this one set, so each command takes out its own role word
          // and leaves the other's. When no types are given the command has no reads of its own,
          // and the type role stays out.
          view.edges.erase(std::string(kTypeRole));
          view.edges |= reads;
        } else if constexpr (std::is_same_v<T, script::WindowCommand>) {
          view.edges.erase(std::string(kTimeRole));
          // command_reads names the time role with or without a range, so the reads are added only
          // when a range is set. Otherwise lifting the window would put back the token just
          // erased.
          if (c.range) view.edges |= reads;
        } else if constexpr (std::is_same_v<T, script::SizeCommand>) {
          view.size = std::move(reads);
        } else if constexpr (std::is_same_v<T, script::LabelFieldCommand>) {
          view.labels = std::move(reads);
        } else if constexpr (std::is_same_v<T, script::FilterCommand>) {
          // Filters add up, so each one's field joins the set. It is emptied as a whole by a clear
          // of the filters or of everything.
          view.filters |= reads;
        } else if constexpr (std::is_same_v<T, script::ClearCommand>) {
          // Clearing everything covers filters, search and focus here; colours, marks and the node
          // set keep their origins. Clearing the path empties the focus as well, since a path
          // found is held as the focus.
          const bool all = c.target == script::ClearTarget::All;
          if (all || c.target == script::ClearTarget::Filters) view.filters.clear();
          if (all || c.target == script::ClearTarget::Search) view.search.clear();
          if (all || c.target == script::ClearTarget::Focus || c.target == script::ClearTarget::Path) view.focus.clear();
        } else if constexpr (std::is_same_v<T, script::SearchCommand>) {
          view.search = std::move(reads);
        } else if constexpr (std::is_same_v<T, script::DomainCommand>) {
          // A range replaces the set, and no range empties it, together with what class breaks had
          // added.
          if (c.range) view.colour_domain = std::move(reads);
          else view.colour_domain.clear();
        } else if constexpr (std::is_same_v<T, script::ClassesCommand>) {
          // Class breaks join what the domain already holds. An empty spec adds nothing and leaves
          // the set as it was.
          if (!std::holds_alternative<std::monostate>(c.spec)) view.colour_domain |= reads;
        } else if constexpr (std::is_same_v<T, script::CategoryColorCommand>) {
          view.categories |= reads;
        } else if constexpr (std::is_same_v<T, script::SetCommand>) {
          // Any step other than a replace leaves a result that depends on both sides, so the
          // origins are joined even when members are taken away: a set made from "age", less nodes
          // chosen by "city", is made from both.
          if (c.op == script::SetOp::Replace) view.node_set = std::move(reads);
          else view.node_set |= reads;
        } else if constexpr (std::is_same_v<T, script::FocusCommand> || std::is_same_v<T, script::DoiCommand> ||
                             std::is_same_v<T, script::ExpandCommand> || std::is_same_v<T, script::ReachCommand>) {
          // The new focus takes the old one's place. A plain focus command has no reads of its
          // own, so it leaves the set empty unless `recorded` brings tokens.
          view.focus = std::move(reads);
        } else if constexpr (std::is_same_v<T, script::PathCommand>) {
          // The path is looked for in the background: the focus in force
          // stays until a path found replaces it (and its origins with it),
          // and stays for good when none is found.
          view.focus |= reads;
        } else if constexpr (std::is_same_v<T, script::SetClearCommand>) {
          view.node_set.clear();
        } else if constexpr (std::is_same_v<T, script::MarkCommand>) {
          // Indexing creates the entry even when nothing was read. command_reads relies on this:
          // an entry is how it knows the mark exists, so a first mark command without a step reads
          // the node set and a second one does not.
          auto& mark = view.marks[c.name];
          // An unset step compares unequal to Replace and so joins, which keeps the origins of a
          // mark that is already there.
          if (c.op == script::SetOp::Replace) mark = std::move(reads);
          else mark |= reads;
        } else if constexpr (std::is_same_v<T, script::MarkNodesCommand>) {
          view.marks[c.name] |= reads;
        } else if constexpr (std::is_same_v<T, script::MarkRemoveCommand>) {
          view.marks.erase(c.text);
        } else if constexpr (std::is_same_v<T, script::MetaNodeCommand>) {
          // Meta-nodes of one name are removed together, so one name holds
          // what each of them was made from.
          view.groups[c.text] |= reads;
        } else if constexpr (std::is_same_v<T, script::MetaNodeRemoveCommand>) {
          view.groups.erase(c.text);
        } else if constexpr (std::is_same_v<T, script::MarkRenameCommand>) {
          // The map entry is taken out, given its new key and put back, so its origins travel
          // along without a copy. For an unknown old name the handle is empty and nothing happens.
          if (auto node = view.marks.extract(c.old_name)) {
            node.key() = c.new_name;
            view.marks.insert(std::move(node));
          }
        }
      },
      command);
}

namespace {

// The view's parts by name, for the parts a command's reads go into.
template <class F>
void each_part(ViewOrigins& view, F f) {
  // These names are what parts_noted returns and add_to_part accepts, so a new part belongs here
  // too. The positions are left out because no command is noted into them; close_view_origins
  // handles them separately.
  f("colour", view.colour);
  f("size", view.size);
  f("labels", view.labels);
  f("filters", view.filters);
  f("search", view.search);
  f("node_set", view.node_set);
  f("focus", view.focus);
  f("colour_domain", view.colour_domain);
  f("categories", view.categories);
  f("camera", view.camera);
  f("edges", view.edges);
  for (auto& [name, origins] : view.marks) f(mark_origin(name), origins);
  for (auto& [name, origins] : view.groups) f(std::string(kGroupPart) + name, origins);
}

}  // namespace

// Replaces the tokens of stored results by what those results were made from. With a lineage of
// "weight", the set "age" and "analysis:pagerank" becomes "age" and "weight". The view is changed
// in place.
void close_view_origins(ViewOrigins& view, store::Dataset const& dataset) {
  auto close = [&](Origins& part) {
    // New tokens are gathered apart from the set being walked, so a token that comes from a
    // lineage is not itself looked up in the same call.
    Origins closed;
    for (auto it = part.begin(); it != part.end();) {
      // A view into the set's own string, as is `rest` below, so neither may be used once the
      // element is erased.
      std::string_view const token = *it;
      if (!token.starts_with(kAnalysisPrefix)) {
        ++it;
        continue;
      }
      auto const rest = token.substr(kAnalysisPrefix.size());
      auto const meta = analysis::load_result_meta(dataset, rest.substr(0, rest.find('/')));
      // Without stored metadata the token stays, so the link to the result is kept and a later
      // call can still resolve it.
      if (!meta) {
        ++it;
        continue;
      }
      if (meta->lineage) closed.insert(meta->lineage->begin(), meta->lineage->end());
      else closed.emplace(kUnknownInput);
      // erase returns the next element, so the loop must not advance again on this path; the other
      // two paths step on by themselves.
      it = part.erase(it);
    }
    // Tokens the part already has are left behind in `closed` and go away with it.
    part.merge(closed);
  };
  each_part(view, [&](std::string const&, Origins& part) { close(part); });
  // Done separately because each_part does not visit the positions.
  close(view.positions);
}

std::vector<std::string> parts_noted(ViewOrigins const& view, script::ScriptCommand const& command,
                                     Origins const& searched) {
  // What the command's reads are noted into is where a read of its own
  // lands: no token of the data reads like this one.
  std::string const probe = "\x01read by the command";
  // The trial runs on a copy, so the caller's view is not touched.
  ViewOrigins noted = view;
  // The probe goes in as a recorded read, so it marks the target part even when the command itself
  // reads nothing. A search gives "search", a mark command on "hubs" gives "mark:hubs", and a
  // clear gives no part at all.
  note_command(noted, command, searched, Origins{probe});
  std::vector<std::string> out;
  each_part(noted, [&](std::string const& part, Origins const& origins) {
    if (origins.contains(probe)) out.push_back(part);
  });
  return out;
}

void add_to_part(ViewOrigins& view, std::string_view part, Origins const& more) {
  // Marks and groups are handled before the fixed parts because indexing creates a missing entry,
  // while each_part would visit just those that exist.
  if (auto const prefix = mark_origin(""); part.starts_with(prefix)) {
    view.marks[std::string(part.substr(prefix.size()))] |= more;
    return;
  }
  if (part.starts_with(kGroupPart)) {
    view.groups[std::string(part.substr(kGroupPart.size()))] |= more;
    return;
  }
  // A name that matches no fixed part changes nothing.
  each_part(view, [&](std::string const& name, Origins& origins) {
    if (name == part) origins |= more;
  });
}

namespace {

// The view's parts by their saved keys, each part's tokens through `tokens_of`.
template <class F>
SavedOrigins parts_by_key(ViewOrigins const& view, F&& tokens_of) {
  // Search, node set, focus, edges, groups and positions get no key, so they are not part of a
  // saved record. A part with an empty set is left out as well.
  SavedOrigins out;
  auto keep = [&](std::string key, Origins const& origins) {
    if (!origins.empty()) out.emplace(std::move(key), tokens_of(std::vector<std::string>(origins.begin(), origins.end())));
  };
  keep("colour", view.colour);
  keep("size", view.size);
  keep("labels", view.labels);
  keep("filters", view.filters);
  keep("colour_domain", view.colour_domain);
  keep("categories", view.categories);
  keep("camera", view.camera);
  for (auto const& [name, origins] : view.marks) keep(mark_origin(name), origins);
  return out;
}

}  // namespace

SavedOrigins saved_origins(ViewOrigins const& view, store::Dataset const& dataset) {
  // The tokens pass through closed_reads on their way into the record; the live view keeps its
  // own, unlike with close_view_origins.
  return parts_by_key(view, [&](std::vector<std::string> tokens) { return analysis::closed_reads(dataset, tokens); });
}

// The keys must match those written by parts_by_key. Parts that have no saved key, such as the
// node set and the focus, are not touched here.
void restore_saved_origins(ViewOrigins& view, SavedOrigins const& saved) {
  auto part = [&](std::string const& key) {
    auto it = saved.find(key);
    // A missing key gives an empty set, which is then assigned, so origins from before the load do
    // not linger in that part.
    return it == saved.end() ? Origins{} : Origins(it->second.begin(), it->second.end());
  };
  view.colour = part("colour");
  view.size = part("size");
  view.labels = part("labels");
  view.filters = part("filters");
  view.colour_domain = part("colour_domain");
  view.categories = part("categories");
  view.camera = part("camera");
  // Cleared first, so marks that are absent from the record do not survive. A key such as
  // "mark:hubs" then fills the entry "hubs".
  view.marks.clear();
  for (auto const& [key, origins] : saved)
    if (std::string_view(key).starts_with(kMarkPart))
      view.marks[key.substr(kMarkPart.size())] = Origins(origins.begin(), origins.end());
}

SavedOrigins loaded_origins(viewmodel::SavedView const& view) {
  // A record that exists is taken as it is, even when empty: that says nothing was noted, while a
  // missing record leads to the unknown token below.
  if (view.made_from) return *view.made_from;
  // Stored before the record: what any part was made from is not known.
  ViewOrigins parts;
  Origins const unknown{std::string(kUnknownInput)};
  auto const& colour = view.style.color;
  // The spec is put through source_origins just to learn whether a source is named. A colour
  // without one gets no token, since there is no input to be unsure about.
  if (!source_origins(render::mapping_source_spec(colour.source)).empty()) parts.colour = unknown;
  if (!source_origins(render::mapping_source_spec(view.style.size.source)).empty()) parts.size = unknown;
  if (view.style.label_field) parts.labels = unknown;
  if (!view.filters.empty()) parts.filters = unknown;
  // The domain, the class breaks and the class colours share one part, so any one of them being
  // set is enough.
  if (colour.domain || colour.classes || !colour.class_colors.empty()) parts.colour_domain = unknown;
  if (!colour.category_colors.empty()) parts.categories = unknown;
  if (view.camera) parts.camera = unknown;
  for (auto const& mark : view.style.marks) parts.marks[mark.name] = unknown;
  // The tokens are handed on unchanged, because the unknown token names no stored result to
  // resolve and no dataset is needed.
  return parts_by_key(parts, [](std::vector<std::string> tokens) { return tokens; });
}

}  // namespace orbel::control
