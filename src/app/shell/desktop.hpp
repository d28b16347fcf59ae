#pragma once
// The Linux desktop around the program: message boxes (zenity), the quit
// question, opening things in the desktop's default program (xdg-open),
// resources installed beside the program, and sample bundles copied from
// them into the configuration folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orbel::app {

enum class BoxLevel { Info, Warning, Error };

struct BoxButtons {
  std::string accept;
  std::string decline;
};

struct MessageBox {
  std::string title;
  std::string text;
  BoxLevel level = BoxLevel::Info;
  // Two buttons; none gives one confirming button.
  std::optional<BoxButtons> buttons;
};

// zenity's arguments for the box: always --no-markup (texts hold paths and
// error texts); one button is --error, --warning or --info, two are
// --question with the labels and the level's icon.
std::vector<std::string> zenity_arguments(MessageBox const& box);

// Shows the box and blocks until it is answered: true for the accepting
// answer (zenity's status 0), false for anything else, a closed box or a box
// that could not be shown.
bool show_message_box(MessageBox const& box);

// Whether an executable regular file named "zenity" is in one of the folders of
// `path_value` (a PATH text); empty entries are skipped.
bool zenity_on_path(std::string_view path_value);
// `zenity_on_path` of PATH, computed once per process; logs a warning when
// false.
bool zenity_available();

// "Still running: {labels joined by ", "}. Quitting stops it, and its result
// is not saved."
std::string quit_question_text(std::span<const std::string> running_labels);

// Starts xdg-open with `target`, not waiting; a failure is logged.
// Whether the opener could be started (it is not waited for, so a desktop
// without a program for the target is not seen here).
bool open_url_external(std::string const& target);
// Starts xdg-open with `target` on a thread of its own and waits for it
// there: an opener that cannot start, or ends with an error (no program on
// this desktop for the target), calls `failed` with why, on that thread.
void open_url_watched(std::string target, std::function<void(std::string)> failed);
// Opens the folder holding `path`; nothing for a path without a parent.
void reveal_in_folder(std::filesystem::path const& path);

// The first existing of: {P}/Resources/{name}, {D}/resources/{name},
// {P}/share/orbel/{name}, where D holds `program` (the running program when
// none is given) and P is D's parent.
std::optional<std::filesystem::path> find_resource(std::string_view name,
                                                   std::optional<std::filesystem::path> program = std::nullopt);

// Copies a folder tree, following symbolic links; the first error ends it.
core::Status copy_dir(std::filesystem::path const& from, std::filesystem::path const& to);

using CopyTree = std::function<core::Status(std::filesystem::path const&, std::filesystem::path const&)>;

// Installs the sample bundle `resource` as `config_dir`/{its name}. An
// installed copy whose manifest.json equals the resource's is current and is
// returned as it is. Otherwise the copy is made in a sibling folder created
// exclusively and renamed into place, and the old copy is removed only after
// the new one is complete, so an interrupted copy never looks current.
std::expected<std::filesystem::path, std::string> install_sample_from(std::filesystem::path const& resource,
                                                                       std::filesystem::path const& config_dir,
                                                                       CopyTree const& copy = copy_dir);
// `install_sample_from` for the resource `name` and the configuration folder;
// resources are looked for beside `program` (the running one when none).
std::expected<std::filesystem::path, std::string> install_sample_bundle(
    std::string_view name, std::optional<std::filesystem::path> program = std::nullopt);

}  // namespace orbel::app
