/*
 * Turns the store's destination checks, which answer in plain strings, into command errors, and
 * finds out which standard streams a command's outputs are. Both whole-command checks start from
 * the list of files that command_writes gives.
 */
#include "cli/output_destination.hpp"

#include <utility>

#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/command_writes.hpp"
#include "core/durable_stream.hpp"
#include "store/destination_gate.hpp"

namespace orbel::cli {

namespace fs = std::filesystem;

namespace {

// Inode numbers are unique just within one device, so both fields must match.
bool same_file(struct stat const& a, struct stat const& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<CommandError> out_inside_dataset(fs::path const& out, fs::path const& dataset) {
  auto refused = store::out_inside_dataset(out, dataset);
  if (!refused) return std::nullopt;
  return error_from_string(std::move(*refused));
}

std::optional<CommandError> refuse_destinations(Cli const& cli) {
  auto refused = store::refuse_destinations(command_writes(cli));
  if (!refused) return std::nullopt;
  return error_from_string(std::move(*refused));
}

StreamsWritten standard_streams_written(Cli const& cli) {
  StreamsWritten written;
  struct stat out_st{}, err_st{};
  // A closed stream makes fstat fail and then matches nothing, instead of being compared as a
  // zeroed record.
  bool const have_out = ::fstat(1, &out_st) == 0;
  bool const have_err = ::fstat(2, &err_st) == 0;
  for (auto const& w : command_writes(cli).writes) {
    // Only a destination written in place can be a standard stream: any
    // other is replaced by a new file.
    struct stat st{};
    if (w.kind != WriteKind::File || !core::writes_in_place(w.path) || ::stat(w.path.c_str(), &st) != 0) continue;
    // With both streams sent to one file, a single output sets both flags.
    written.out = written.out || (have_out && same_file(st, out_st));
    written.err = written.err || (have_err && same_file(st, err_st));
  }
  return written;
}

}  // namespace orbel::cli
