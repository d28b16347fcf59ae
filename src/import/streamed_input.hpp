#pragma once
// Inputs that can be read only once: standard input given as "-", a pipe, a
// FIFO, a socket or a character device. The readers open a source several
// times (to sniff its kind, its compression, its dialect, then to read it),
// so such an input is first copied, in one pass, to a private file that the
// import reads like any other and removes when it ends. Its messages and its
// provenance name the input as the user gave it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/progress.hpp"
#include "core/job.hpp"

namespace orbel::import {

// "-": standard input.
bool is_standard_input_name(std::filesystem::path const& path);

// True for "-" and for a path that opens a pipe, FIFO, socket or character
// device (links followed); false for a regular file, a folder, a block
// device and a path that does not exist.
bool is_one_pass_input(std::filesystem::path const& path);

// "standard input" for "-", else the path as text.
std::string shown_input_name(std::filesystem::path const& path);

// The file name a copy of `input` takes: its own last component where it has
// one (so that a name's extension still counts), else "standard-input".
std::filesystem::path copy_file_name(std::filesystem::path const& input);

// A one-pass input copied to a private file.
struct SpooledSource {
  std::filesystem::path copy;  // the file read in its place
  std::string shown;           // how messages and provenance name it
};

// Reads `input` to its end once and writes it to `copy` (created new, mode
// 0600). The cancellation flag is read between blocks. An input that gives no
// byte is refused ("… is empty"), and so is a read or write failure, naming
// the input or the copy; a failed copy is removed.
// With `progress`, the bytes copied are added to its done count as they
// are written.
core::Result<std::uint64_t> spool_one_pass_input(std::filesystem::path const& input,
                                                 std::filesystem::path const& copy,
                                                 core::CancelFlag const* cancel,
                                                 core::ProgressCell const* progress = nullptr);

// The same for a reader that needs only the input's head: at most `limit`
// bytes are copied, and `cut` says that the input held more (found by reading
// one byte past the limit, which is then dropped).
struct SpooledHead {
  std::uint64_t bytes = 0;
  bool cut = false;
};
core::Result<SpooledHead> spool_one_pass_head(std::filesystem::path const& input, std::filesystem::path const& copy,
                                              core::CancelFlag const* cancel, std::uint64_t limit,
                                              core::ProgressCell const* progress = nullptr);

// `error` with every mention of the copy's path replaced by the input's name.
core::CoreError name_input_in_error(core::CoreError const& error, SpooledSource const& source);
// The same replacement in one text.
std::string name_input_in_text(std::string text, SpooledSource const& source);

}  // namespace orbel::import
