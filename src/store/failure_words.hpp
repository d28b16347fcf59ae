#pragma once
// Failures as a person reads them: one table from the system's error numbers
// and the store's error kinds to words that say what went wrong, where, and
// what to do. The window shows these words in place of the errors' display
// texts; the command line keeps its error report and adds the table's advice
// under it. The display texts stay what scripts and logs match on.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::store {

// One row of the system table: how a path that failed with this error reads
// ("is on a read-only file system") and what the person can do about it.
struct SystemWords {
  std::string_view what;
  std::string_view todo;
};
// Every error number has words: the table's, or the system's own text without
// its number for the rare ones.
SystemWords system_words(int code);
// The error numbers the table words itself, for tests that walk it.
std::span<int const> worded_system_errors();

// The whole sentence for any error: "{path} {what}. {todo}" for the two I/O
// kinds, the bundle's own words for a bundle that cannot be opened, the
// display text for a message that already is words.
std::string failure_words(core::CoreError const& error);

// The words for a text that reached the window as a display text, alone or
// after a caller's context ("GPU: I/O error at /x: … (os error 5)"): each
// kind's form becomes that kind's words, and a system text written in by
// hand loses its error number and gains the table's advice. Texts without
// an error's form are returned as they are.
std::string screen_words(std::string_view text);

// A JSON record file the reader could not parse, in words, from the
// reader's fixed message and where it stopped (" (at line L column C)", or
// empty): "{subject} ends in the middle{where}: it was cut short, as an
// interrupted copy leaves it", "{subject} holds zero bytes or other control
// characters inside its text{where}: …" (`zeros`: the text holds a NUL),
// "{subject} does not read as {kind}{where}: it was changed or overwritten
// since Orbel wrote it". None for a message that is no syntax fault (a
// record's own complaint, which its reader words).
std::optional<std::string> json_text_fault(std::string_view subject, std::string_view kind, std::string_view message,
                                           std::string_view where, bool zeros);

// What to do about an I/O error whose number the table words: the command
// line prints it as "Hint: …" under its report, which already names the path
// and the system's text.
std::optional<std::string> failure_advice(core::CoreError const& error);

// Why `bundle` cannot be opened, in words: missing, unreadable, not a
// dataset, a newer or foreign format, damaged (which file and how), each with
// what to do.
std::string bundle_open_words(std::filesystem::path const& bundle, core::CoreError const& error);

// What a path is, when a step fails on it before any file is read: missing
// only where the system says so, not where the path cannot be looked at
// (a folder the user may not enter holds something the user cannot see).
enum class PathState { Missing, Folder, File, Unreachable };
PathState path_state(std::filesystem::path const& path, int* error_code = nullptr);

// A path refused for its shape, as a validation error whose words name the
// path: a folder where a file was expected (EISDIR), or a file on the way to
// it (ENOTDIR: that file is named). Every other error number, or a path
// whose shape tells nothing, is the I/O error at the path it was. The one place for these words, so that
// no command shows "Is a directory (os error 21)" for a path it was given.
enum class PathUse { Read, Write };
core::CoreError path_shape_error(std::filesystem::path const& path, int code, PathUse use);

}  // namespace orbel::store
