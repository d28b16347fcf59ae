#pragma once
// Where a command that reads a dataset may write its --out: never into that
// dataset. An output named inside the bundle (its manifest, a layout file, the
// bundle folder itself) would replace a file the bundle needs and leave a
// bundle that no longer opens, so every such command refuses it before any
// work, through one table of (input, output) pairs per command.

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

// The check above for every (dataset, output) pair the parsed command has.
std::optional<CommandError> refuse_output_inside_input(Cli const& cli);

// Which standard streams an output of the command is (written in place
// through /dev/stdout, /dev/stderr, /dev/fd/N or the same device): the
// program's own messages stay out of such a stream.
struct StreamsWritten {
  bool out = false;
  bool err = false;
};
StreamsWritten standard_streams_written(Cli const& cli);

}  // namespace orbel::cli
