#pragma once
// What each thing the user makes in a window was made from, recorded when it
// is made and carried through whatever is made from it: a node set built by
// a condition or from the filters, a mark filled from the node set, a search,
// a colour domain or category colour set while colour showed a field. One
// fold over the commands the window carries out keeps it; the same fold
// over a history tells which lines were made from what.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "script/command.hpp"

namespace orbel::store {
class Dataset;
}
namespace orbel::viewmodel {
struct SavedView;
}

namespace orbel::control {

// The fields and roles a thing was made from: a node field by its name, a
// stored result as "analysis:<name>" (what the result was made from follows
// from its own record), an edge role as one of the role words below.
using Origins = std::set<std::string, std::less<>>;

inline constexpr std::string_view kWeightRole = "role:weight";
inline constexpr std::string_view kTimeRole = "role:time";
inline constexpr std::string_view kTypeRole = "role:types";
// Input nobody recorded (a part of a view saved before its origins were
// kept): withheld whenever a profile withholds anything.
inline constexpr std::string_view kUnknownInput = "input:unknown";

struct ViewOrigins {
  Origins colour;         // the colour mapping in force
  // The colour mapping `colour` was noted for, as the window's style spells
  // it: a colour the window sets of its own accord is noted anew, the one
  // in force keeps what it was made from when it was set.
  std::string colour_source;
  Origins size;           // the size mapping in force
  Origins labels;         // the field named as labels
  Origins filters;        // what the display filters read
  Origins search;         // the fields the search matched against
  Origins node_set;
  std::map<std::string, Origins, std::less<>> marks;  // by mark name
  // The meta-nodes, by name: the node set they gathered and the positions
  // they are drawn at. A saved view does not hold them.
  std::map<std::string, Origins, std::less<>> groups;
  Origins colour_domain;  // the colour domain and class breaks: values of the colour of their time
  Origins categories;     // category colours: keyed by values of the colour of their time
  // What the shown positions were made from (the layout's own inputs): a
  // lasso reads them.
  Origins positions;
  // Where the camera looks is a place in the layout shown when it was last
  // set (a look, zoom, centre or fit, a frame): what that layout was made
  // from, kept while another layout is shown until the camera is set again.
  Origins camera;
  // The edge roles the edge selection in force reads (edge types, a time window).
  Origins edges;
  // What the focus in force was found from: the time role of reachability by
  // time-respecting paths, the node set and the stored scores a
  // degree-of-interest focus ranks by.
  Origins focus;
  bool operator==(ViewOrigins const&) const = default;
};

// Closes what the view's parts were made from over the stored results as
// they are now: a stored result a part names ("analysis:<name>") gives way
// to the closed set that result recorded (analysis/lineage.hpp), or to
// unknown input where it recorded none. A part is then judged by what its
// inputs were made from when it was made; a result re-run or removed later
// changes nothing of it. A result not stored yet (one the command's own job
// is computing) stays named until a call after it is stored. Hosts call it
// whenever they have noted something into the view.
void close_view_origins(ViewOrigins& view, store::Dataset const& dataset);

// What nodes the window lists from something were made from (a listed-nodes
// source's `made_from`): a mark's members ("mark:<name>", what the mark was
// made from when the list is noted), a stored result's hits.
std::string mark_origin(std::string_view name);
std::string result_origin(std::string_view name);

// A mapping source or filter field in script form ("secret", "prop:secret",
// "analysis:<result>/<column>").
Origins source_origins(std::string_view text);
// What a layout's positions were made from: the lineage its slot recorded
// when it was stored (store::LayoutMeta::lineage), unknown input for a slot
// stored before the record.
Origins layout_origins(std::optional<std::vector<std::string>> const& lineage);
// What the positions of `slot` (shown now) were made from: its recorded
// lineage (layout_origins); nothing with no layout shown or no record of the slot.
Origins shown_layout_origins(store::Dataset const& dataset, std::string_view slot);
// The host set the camera by itself (a frame, a fit to a layout it shows):
// the camera now looks at the shown layout.
void note_camera_set(ViewOrigins& view);
// What a search compares besides the node IDs: the dataset's text and
// category node fields (viewmodel::search_fields), but those named in
// `skipped` (the dataset's spelling of what an agent's profile withholds,
// for a search the agent made). The user's searches skip nothing.
Origins search_origins(store::Dataset const& dataset, std::span<std::string const> skipped = {});

// What one command reads of the view as `before` left it and of the dataset.
Origins command_reads(ViewOrigins const& before, script::ScriptCommand const& command, Origins const& searched);
// What a command describing the current view (a line of its replay, of an
// edit's read-back) gives of the things `now` records.
Origins describes(ViewOrigins const& now, script::ScriptCommand const& command);
// Folds a command the window carried out into what its things are made from.
void note_command(ViewOrigins& view, script::ScriptCommand const& command, Origins const& searched);

// What a saved view keeps of these (it holds the style and the filters), by
// part: "colour", "size", "labels", "filters", "colour_domain", "categories",
// "camera", "mark:<name>";
// empty parts are left out. Each part is closed over `dataset`'s stored
// results as they are now (analysis/lineage.hpp), so that a result re-run
// or removed after the view was saved changes nothing of what it was made from.
using SavedOrigins = std::map<std::string, std::vector<std::string>>;
SavedOrigins saved_origins(ViewOrigins const& view, store::Dataset const& dataset);
// A saved view loaded over `view`: its parts as the view recorded them; the
// search and the node set, which a view does not hold, stay.
void restore_saved_origins(ViewOrigins& view, SavedOrigins const& saved);
// What a saved view's parts were made from: its record, or for a view that
// kept none (saved by an earlier version) unknown input for every part it
// sets, withheld while a profile withholds anything.
SavedOrigins loaded_origins(viewmodel::SavedView const& view);

}  // namespace orbel::control
