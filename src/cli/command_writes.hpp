#pragma once
// Every path a parsed command reads and every file it writes, declared once
// per command: the file the user names, the description it puts beside that
// file, the film folder it fills, the bundle or folder its own writer makes.
// The destination gate, the standard-stream check and the tests' walk over
// writers all read these rows; `command_writes` visits `Cli` with one
// overload per alternative and no catch-all, so a command added to `Cli`
// without its row does not compile.

#include "cli/records.hpp"
#include "store/destination_gate.hpp"

namespace orbel::cli {

using store::Read;
using store::WriteKind;
using store::Written;
using CommandWrites = store::Destinations;

CommandWrites command_writes(Cli const& cli);

}  // namespace orbel::cli
