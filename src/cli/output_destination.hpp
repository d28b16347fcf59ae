#pragma once
// The command's side of the destination gate (store/destination_gate.hpp):
// the rows of cli/command_writes.hpp name every file a parsed command reads
// and writes, and the gate refuses, before any work, the first that may not
// be written.

#include <filesystem>
#include <optional>

#include "cli/command_error.hpp"
#include "cli/records.hpp"

namespace orbel::cli {

// "--out {} is inside the dataset {} it reads; ..." when `dataset` is a
// bundle and `out` is that bundle or lies below it (links and `..` resolved),
// else none.
std::optional<CommandError> out_inside_dataset(std::filesystem::path const& out,
                                               std::filesystem::path const& dataset);

// The refusal, in words, of the first destination of the parsed command that
// may not be written; none when every one may.
std::optional<CommandError> refuse_destinations(Cli const& cli);

// Which standard streams an output of the command is (written in place
// through /dev/stdout, /dev/stderr, /dev/fd/N or the same device): the
// program's own messages stay out of such a stream.
struct StreamsWritten {
  bool out = false;
  bool err = false;
};
StreamsWritten standard_streams_written(Cli const& cli);

}  // namespace orbel::cli
