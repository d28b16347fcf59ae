#pragma once
// The one gate every file a writer puts outside a bundle's own writer passes
// before any work, for the command-line program and the window alike. A
// writer lists every file it writes (the file named, the description beside
// it, the film folder it fills, the bundle or folder its own writer makes)
// and every path it reads. None may lie inside a bundle (a file there would
// leave a bundle that no longer opens), none may be a file the writer reads,
// and none may take what stands at its place unless it is the writer's own
// earlier output or the user confirmed the replacement (`force`: the
// program's --force, the window's overwrite question). All are checked
// before the first byte of any is written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::store {

enum class WriteKind : std::uint8_t {
  File,         // the file the user named, replaced whole (a link there too)
  Description,  // a description written beside the file it describes, named after it
  Film,         // a folder of numbered frames under the film's manifest
  // For the two below, a file at the place is refused even with --force, and
  // a link there is replaced (never followed) only with it; a folder there
  // is the writer's own to judge.
  Folder,       // a folder filled by the writer itself (share, table sets)
  Bundle,       // a bundle made by the bundle writer (import, generate, knn)
};

struct Written {
  std::filesystem::path path;
  WriteKind kind = WriteKind::File;
  std::string_view option;          // how the words name it ("--out"), or the one it is beside
  std::filesystem::path describes;  // Description: the file it describes
  // Film: whether the folder at `path` is a film this writer made, which it
  // replaces without a confirmation.
  std::function<bool(std::filesystem::path const&)> own_film;
};

struct Read {
  std::filesystem::path path;
  std::string_view option;  // "DATASET", "--script"
  bool dataset = false;     // a bundle the writer opens
};

struct Destinations {
  std::vector<Read> reads;
  std::vector<Written> writes;
  bool force = false;  // the user confirmed replacing a file of theirs
};

// "{option} {out} is inside the dataset {dataset} it reads; ..." when
// `dataset` is a bundle and `out` is that bundle or lies below it (links,
// `..` and hard links of its files resolved), else none.
std::optional<std::string> out_inside_dataset(std::filesystem::path const& out, std::filesystem::path const& dataset,
                                              std::string_view option = "--out");

// The refusal, in words, of the first destination that may not be written;
// none when every one may.
std::optional<std::string> refuse_destinations(Destinations destinations);

// Where a folder writer that fills its folder in place is about to make it:
// a link the gate let through there (with --force) goes first, the link
// itself, never what it points to; anything else stays.
std::optional<std::string> remove_link_at(std::filesystem::path const& folder);

}  // namespace orbel::store
