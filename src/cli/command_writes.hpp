#pragma once
// Every path a parsed command reads and every file it writes, declared once
// per command: the file the user names, the description it puts beside that
// file, the film folder it fills, the bundle or folder its own writer makes.
// The destination gate, the standard-stream check and the tests' walk over
// writers all read these rows; `command_writes` visits `Cli` with one
// overload per alternative and no catch-all, so a command added to `Cli`
// without its row does not compile.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/records.hpp"

namespace orbel::cli {

enum class WriteKind : std::uint8_t {
  File,         // the file the user named, replaced whole (a link there too)
  Description,  // a description written beside the file it describes, named after it
  Film,         // a folder of numbered frames under the film's manifest
  Folder,       // a folder filled by the command's own writer (share, table sets)
  Bundle,       // a bundle made by the bundle writer (import, generate, knn)
};

struct Written {
  std::filesystem::path path;
  WriteKind kind = WriteKind::File;
  std::string_view option;            // the option that names it ("--out"), or the one it is beside
  std::filesystem::path describes;    // Description: the file it describes
};

struct Read {
  std::filesystem::path path;
  std::string_view option;  // "DATASET", "--script"
  bool dataset = false;     // a bundle the command opens
};

struct CommandWrites {
  std::vector<Read> reads;
  std::vector<Written> writes;
  bool force = false;  // the command's --force, where it has one
};

CommandWrites command_writes(Cli const& cli);

}  // namespace orbel::cli
