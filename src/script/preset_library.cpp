/*
 * Gathers presets from two sources, texts compiled into the program and files found on disk, and
 * turns both into Preset values through parse_preset. list_presets starts from the built-in list,
 * which is parsed once and kept, then appends what load_presets_from_dir finds in each folder
 * named by preset_folders. Trouble with a single file travels as a string beside the presets, so
 * one call returns both. Folders are read again on each call, so a file changed on disk shows up
 * in the next listing.
 */
#include "script/preset_library.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "core/unicode_space.hpp"

namespace orbel::script {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = "orbel-preset";

// The last dot decides: "a.b.orbel-preset" passes and "a.orbel-preset.bak" does not. A dot at
// index 0 is refused, so a file called just ".orbel-preset" is taken as a hidden file without an
// extension.
bool has_preset_extension(std::string const& name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == kExtension;
}

void append_listing(PresetListing& into, PresetListing&& from) {
  std::move(from.presets.begin(), from.presets.end(), std::back_inserter(into.presets));
  std::move(from.errors.begin(), from.errors.end(), std::back_inserter(into.errors));
}

// Written as they are shown in the presets folder's documentation: header
// lines, then the body, joined with "\n" and no final line break.
constexpr std::string_view kFeeds =
    "# preset: feeds\n"
    "# title: What feeds this node\n"
    "# question: Which nodes send the most flow, directly or indirectly, into this node?\n"
    "# param seed node: the node\n"
    "select $seed\n"
    "analyze ppr seeds=$seed direction=reverse name=feeds\n"
    "color analysis:feeds\n"
    "size analysis:feeds\n"
    "doi in 2 300 $seed\n"
    "center $seed";

// Mirrors kFeeds with the direction turned round: forward for reverse, out for in. The color and
// size lines must repeat the analysis name, flows_to with an underscore, and not the preset id,
// which has a hyphen.
constexpr std::string_view kFlowsTo =
    "# preset: flows-to\n"
    "# title: Where does its flow go\n"
    "# question: Which nodes does this node's outgoing flow reach, directly or indirectly?\n"
    "# param seed node: the node\n"
    "select $seed\n"
    "analyze ppr seeds=$seed direction=forward name=flows_to\n"
    "color analysis:flows_to\n"
    "size analysis:flows_to\n"
    "doi out 2 300 $seed\n"
    "center $seed";

constexpr std::string_view kBridges =
    "# preset: bridges\n"
    "# title: Bridges between two groups\n"
    "# question: Which nodes carry the shortest paths between two groups?\n"
    "# param field text: partition or categorical column, e.g. analysis:leiden\n"
    "# param a text: first group\n"
    "# param b text: second group\n"
    "analyze betweenness\n"
    "set replace where $field = $a\n"
    "set add where $field = $b\n"
    "color analysis:betweenness\n"
    "size analysis:betweenness\n"
    "show charts";

constexpr std::string_view kSimilar =
    "# preset: similar\n"
    "# title: Nodes like this one\n"
    "# question: Which nodes have neighbourhoods most like this node's? (needs `fastrp`)\n"
    "# param seed node: the node\n"
    "select $seed\n"
    "similar $seed";

constexpr std::string_view kChanged =
    "# preset: changed\n"
    "# title: What changed since another version\n"
    "# question: Which edges are new since an earlier version of this graph, and which nodes rose?\n"
    "# param previous bundle: the earlier bundle\n"
    "compare $previous";

}  // namespace

std::optional<fs::path> presets_dir() {
  auto config = core::config_dir();
  if (!config) return std::nullopt;
  return *config / "presets";
}

std::vector<fs::path> preset_folders() {
  std::vector<fs::path> folders;
  // Added without checking that it exists; a missing folder simply yields an empty listing later.
  if (auto first = presets_dir()) folders.push_back(std::move(*first));
  if (auto home = core::home_presets_dir()) {
    std::error_code ec;
    // Without this test a configuration folder that is also the home one would be read twice and
    // its presets listed twice.
    bool listed = std::find(folders.begin(), folders.end(), *home) != folders.end();
    if (!listed && fs::is_directory(*home, ec)) folders.push_back(std::move(*home));
  }
  return folders;
}

PresetListing load_presets_from_dir(fs::path const& folder) {
  PresetListing listing;
  std::vector<std::string> paths;
  std::error_code ec;
  // The error_code form reports a missing or unreadable folder through ec instead of throwing.
  fs::directory_iterator it(folder, ec);
  if (ec) return listing;
  // increment(ec) is used because ++ would throw on a failed step. Names gathered before such a
  // failure are kept and still loaded below.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    fs::path const& path = it->path();
    if (has_preset_extension(path.filename().string())) paths.push_back(path.string());
  }
  // Directory iteration has no defined order, so sorting is what makes the listing repeatable. The
  // paths share one folder prefix, so the file names decide.
  std::sort(paths.begin(), paths.end());  // byte order: "A…" before "a…"

  for (std::string const& path : paths) {
    std::string text;
    if (!core::read_file_text(path.c_str(), text)) {
      // The system error is fetched right after the failed read, before other calls can replace
      // it.
      listing.errors.push_back(fmt::format("{}: {}", path, core::SystemError::last().text()));
      continue;
    }
    // Checked ahead of parsing, so that parse_preset is handed only valid UTF-8 from files.
    if (!core::is_valid_utf8(text)) {
      listing.errors.push_back(fmt::format("{}: not valid UTF-8 text", path));
      continue;
    }
    auto preset = parse_preset(text);
    if (!preset) {
      listing.errors.push_back(fmt::format("{}: {}", path, preset.error()));
      continue;
    }
    listing.presets.push_back(std::move(*preset));
  }
  return listing;
}

std::vector<std::string_view> const& builtin_preset_texts() {
  // The views point at constants with static storage, so they stay valid for the whole run.
  static std::vector<std::string_view> const texts = {kFeeds, kFlowsTo, kBridges, kSimilar, kChanged};
  return texts;
}

std::vector<Preset> const& builtin_presets() {
  // The lambda runs once, on the first call, and later calls return the same vector. Callers may
  // therefore keep references to its elements.
  static std::vector<Preset> const presets = [] {
    std::vector<Preset> out;
    for (std::string_view text : builtin_preset_texts()) {
      // The constants above always parse; the tests hold them to it.
      auto preset = parse_preset(text);
      if (preset) out.push_back(std::move(*preset));
    }
    return out;
  }();
  return presets;
}

PresetListing list_presets() {
  PresetListing listing;
  // A copy, because the shared built-in list is const and must stay intact for later calls.
  listing.presets = builtin_presets();
  for (fs::path const& folder : preset_folders()) append_listing(listing, load_presets_from_dir(folder));
  return listing;
}

}  // namespace orbel::script
