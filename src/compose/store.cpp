/*
 * Maps composition names to JSON files in a dataset's renders folder, and lists, loads, saves and
 * deletes them there. Loading, saving and deleting test the name before the disk is touched, since
 * the path is built from it without a check. Loading decodes the file first and then compares
 * dataset ids; saving turns the composition into text, decodes that text again and only then
 * creates the folder and writes. Nothing is remembered between calls, so a name found free can be
 * taken by another process before the save that uses it.
 */
#include "compose/store.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/unicode_space.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::compose {

namespace fs = std::filesystem;

namespace {

// Counted in bytes and without the ".json" suffix, so a name in a multi-byte script reaches the
// limit with fewer letters.
constexpr std::size_t kMaxNameBytes = 120;

fs::path renders_dir(fs::path const& root) { return root / "renders"; }

ComposeError invalid_name(std::string_view name) {
  return ComposeError::format(fmt::format("`{}` is not a valid name", name));
}

// C's path calls would end the path at a NUL byte and act on another file.
Status refuse_nul(fs::path const& path) {
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(ComposeError::io(path, core::SystemError::from_code(EINVAL)));
  return {};
}

std::vector<std::string> list_names(fs::path const& root) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(renders_dir(root), ec);
  if (ec) return names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error midway ends the listing with the names gathered so far instead of failing the call.
    if (ec) break;
    const std::string file = it->path().filename().native();
    // ".json" alone has no extension: its only dot is its first byte.
    if (file.size() <= 5 || !file.ends_with(".json")) continue;
    // "view.json" has 9 bytes and gives "view". A name whose bytes were replaced no longer spells
    // its file, so a load by it looks for another path.
    names.push_back(core::lossy_utf8(std::string_view(file).substr(0, file.size() - 5)));
  }
  // unique_composition_name searches this list by bisection and depends on the order.
  std::ranges::sort(names);
  return names;
}

}  // namespace

Status check_composition_name(std::string_view name) {
  // The blank test comes first, so front() is not reached for an empty name. Without separators in
  // the name, the file stays directly inside the renders folder.
  if (core::trim_unicode_white_space(name).empty() || name.front() == '.' ||
      name.find_first_of("/:\\") != std::string_view::npos || name.size() > kMaxNameBytes)
    return std::unexpected(invalid_name(name));
  return {};
}

fs::path composition_path(fs::path const& root, std::string_view name) {
  return renders_dir(root) / fmt::format("{}.json", name);
}

std::vector<std::string> list_compositions(store::Dataset const& dataset) { return list_names(dataset.root()); }

std::string unique_composition_name(store::Dataset const& dataset, std::string_view base) {
  const std::vector<std::string> names = list_names(dataset.root());
  auto taken = [&](std::string const& n) { return std::ranges::binary_search(names, n); };
  std::string candidate(base);
  // With "view" and "view 2" taken, the base "view" gives "view 3". The folder was read once,
  // before the loop.
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = fmt::format("{} {}", base, n);
  return candidate;
}

Result<Composition> read_composition_file(fs::path const& path) {
  if (auto st = refuse_nul(path); !st) return std::unexpected(std::move(st).error());
  std::string text;
  if (!core::read_file_text(path.c_str(), text))
    return std::unexpected(ComposeError::io(path, core::SystemError::last()));
  auto c = read_composition_text(text, path);
  if (!c) return std::unexpected(ComposeError::format(std::move(c).error()));
  return std::move(*c);
}

Result<Composition> load_composition(store::Dataset const& dataset, std::string_view name) {
  // Only the slash is refused, not everything check_composition_name refuses, so a file put in the
  // folder by hand under such a name can still be loaded.
  if (name.find('/') != std::string_view::npos) return std::unexpected(invalid_name(name));
  auto c = read_composition_file(composition_path(dataset.root(), name));
  if (!c) return c;
  // The id is part of the document, so it can be compared only after the file has been decoded.
  if (c->dataset_id != dataset.manifest().dataset_id)
    return std::unexpected(ComposeError::format(fmt::format("composition `{}` belongs to another dataset", name)));
  return c;
}

Result<fs::path> save_composition(store::Dataset const& dataset, Composition const& composition) {
  if (auto st = check_composition_name(composition.name); !st) return std::unexpected(std::move(st).error());
  const fs::path folder = renders_dir(dataset.root());
  const fs::path path = composition_path(dataset.root(), composition.name);
  // The name check lets a NUL byte through, so the finished path is tested as well.
  if (auto st = refuse_nul(path); !st) return std::unexpected(std::move(st).error());
  auto text = composition_to_json(composition);
  if (!text) return std::unexpected(ComposeError::format(text.error().display()));
  // The writer turns a number that is not finite into null, which the reader
  // refuses: a composition that would not load again is not saved.
  // (Read from the tree, as the reader decodes it: the message is about the
  // value, not about a file that does not exist yet.)
  auto tree = json::parse(*text);
  std::expected<Composition, std::string> back =
      tree ? composition_from_json(*tree) : std::unexpected(tree.error().display());
  if (!back)
    return std::unexpected(ComposeError::format(
        fmt::format("composition `{}` holds a value that would not read back ({}); it was not saved",
                    composition.name, back.error())));
  // Made only after the text has read back, so a refused composition leaves no folder behind. A
  // folder that exists already is no error.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ComposeError::io(folder, core::SystemError::from_code(ec.value())));
  if (auto st = core::write_file_durable(path, *text); !st) {
    const auto& sys = st.error().system_error();
    // A write failure that carries no system error is still reported as Io, with EIO in its place.
    return std::unexpected(ComposeError::io(path, sys ? *sys : core::SystemError::from_code(EIO)));
  }
  return path;
}

Status delete_composition(store::Dataset const& dataset, std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::unexpected(invalid_name(name));
  const fs::path path = composition_path(dataset.root(), name);
  if (auto st = refuse_nul(path); !st) return st;
  // Deleting a composition that has no file is an error (ENOENT), not a silent success.
  if (::unlink(path.c_str()) != 0) return std::unexpected(ComposeError::io(path, core::SystemError::last()));
  return {};
}

}  // namespace orbel::compose
