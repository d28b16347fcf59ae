#include "store/destination_gate.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/durable_stream.hpp"
#include "core/error.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "store/failure_words.hpp"
#include "store/layout/position_csv.hpp"
#include "store/staging.hpp"

namespace orbel::store {

namespace fs = std::filesystem;

namespace {

// The place a path names, its folders resolved; a link in the last position
// is kept as it is, since outputs replace a link there rather than follow it.
fs::path resolved_place(fs::path const& path) {
  std::error_code ec;
  fs::path const absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path const name = absolute.filename();
  if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(absolute, ec);
  fs::path const folder = fs::weakly_canonical(absolute.parent_path(), ec);
  return ec ? absolute.lexically_normal() : folder / name;
}

bool within(fs::path const& inner, fs::path const& outer) {
  auto const [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// A stream or descriptor written through that is a file of the bundle by
// another name (a hard link outside it): the same device and inode as one of
// the bundle's files. Only a file with more than one link can be.
bool links_into(fs::path const& out, fs::path const& root) {
  struct stat target{};
  if (!core::writes_in_place(out) || ::stat(out.c_str(), &target) != 0 || !S_ISREG(target.st_mode) ||
      target.st_nlink < 2)
    return false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> out_inside_dataset(fs::path const& out, fs::path const& dataset, std::string_view option) {
  std::error_code ec;
  fs::path const root = fs::weakly_canonical(fs::absolute(dataset, ec), ec);
  // Only a bundle is guarded: an input folder of the user's (tables to
  // import) may well hold the output, and a path that is no bundle fails
  // in the command itself.
  if (ec || !fs::is_regular_file(root / "manifest.json", ec)) return std::nullopt;
  // A stream or descriptor (/dev/stdout, /dev/fd/3) is written through, not
  // replaced: its real target is the place (none for a pipe or a terminal).
  fs::path place;
  if (core::writes_in_place(out)) {
    place = fs::canonical(out, ec);
    if (ec) return std::nullopt;
  } else {
    place = resolved_place(out);
  }
  if (!within(place, root) && !links_into(out, root)) return std::nullopt;
  return fmt::format(
      "{} {} is inside the dataset {} it reads; writing there would damage the bundle. Choose a path outside it",
      option, core::path_text(out), core::path_text(dataset));
}

namespace {

bool same_file(struct stat const& a, struct stat const& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The last name of a path, a trailing separator ignored ("out/" -> "out").
fs::path last_name(fs::path const& path) {
  fs::path const name = path.filename();
  return name.empty() ? path.parent_path().filename() : name;
}

// The first folder at or above `place` that is an Orbel bundle; with
// `itself` false, `place` is not counted.
std::optional<fs::path> enclosing_bundle(fs::path const& place, bool itself) {
  for (fs::path folder = itself ? place : place.parent_path();; folder = folder.parent_path()) {
    if (is_orbel_bundle(folder)) return folder;
    if (folder == folder.parent_path() || folder.empty()) return std::nullopt;
  }
}

fs::path place_of(fs::path const& out) {
  std::error_code ec;
  if (core::writes_in_place(out)) {
    fs::path place = fs::canonical(out, ec);
    if (!ec) return place;
  }
  return resolved_place(out);
}

// Whether the file at `description` is the one this command wrote for
// `described` before (replacing it keeps the pair whole), rather than a
// file of the user's or the description of another file that shares its name.
bool describes(fs::path const& description, fs::path const& described) {
  std::string text;
  if (!core::read_regular_file(description.c_str(), text)) return false;
  auto const doc = json::parse(text);
  if (!doc || !doc->as_object()) return false;
  fs::path const name = last_name(described);
  if (auto const* of = doc->find("describes")) {
    auto const* file = of->as_object() ? of->find("file") : nullptr;
    return file && file->as_string() && fs::path(*file->as_string()) == name;
  }
  // A render report names its output.
  if (auto const* output = doc->find("output"); output && doc->find("renderer"))
    return output->as_string() && last_name(fs::path(*output->as_string())) == name;
  // An earlier position description names nothing: it is this file's unless
  // another file beside it takes the same description name ("run" and
  // "run.csv" both give "run.meta.json").
  if (!doc->find("dataset_id") || !doc->find("layout")) return false;
  std::error_code ec;
  fs::path const folder = description.parent_path().empty() ? fs::path(".") : description.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path const other = it->path().filename();
    if (other != name && other != description.filename() &&
        position_sidecar_path(other) == description.filename())
      return false;
  }
  return !ec;
}

std::string option_words(Written const& w) {
  return w.kind == WriteKind::Description ? fmt::format("the description beside {} {}", w.option,
                                                        core::path_text(w.describes))
                                          : fmt::format("{} {}", w.option, core::path_text(w.path));
}

// What stands at a destination that the command may not take.
std::optional<std::string> refuse_occupied(Written const& w, bool force) {
  struct stat st{};
  // "out/" names what stands at "out", a link or a file too.
  std::string name = w.path.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
  std::string const what = option_words(w);
  switch (w.kind) {
    case WriteKind::File:
      if (S_ISDIR(st.st_mode))
        return fmt::format("{} is a folder; name a file to write", what);
      return std::nullopt;
    case WriteKind::Description:
      if (S_ISDIR(st.st_mode))
        return fmt::format("{} would be written at {}, which is a folder; nothing was written. Move the "
                                 "folder or name another output",
                                 what, core::path_text(w.path));
      if (force || describes(w.path, w.describes)) return std::nullopt;
      return fmt::format("{} would replace {}, which is not a description this command wrote for {}; nothing "
                               "was written. Move that file, name another output, or pass --force to replace it",
                               what, core::path_text(w.path), core::path_text(last_name(w.describes)));
    case WriteKind::Film: {
      // A link at the film's name is replaced by the film's folder, never followed.
      if (S_ISLNK(st.st_mode)) return std::nullopt;
      if (!S_ISDIR(st.st_mode))
        return fmt::format("{} is a file, not a folder; a film is a folder of frames. Name another folder",
                                 what);
      std::error_code ec;
      if (fs::is_empty(w.path, ec) || (w.own_film && w.own_film(w.path)) || force) return std::nullopt;
      return fmt::format("{} holds files that are not a film's frames; a film writes only into a new folder "
                               "or over a film it made. Name another folder, or pass --force to write into it",
                               what);
    }
    case WriteKind::Folder:
    case WriteKind::Bundle:
      // A stream or device there is the writer's own to refuse in its words.
      if (core::writes_in_place(name)) return std::nullopt;
      // A link there, dangling or not, is the user's name for something
      // else: replaced (the link itself, never what it points to) only on
      // request. A file there is never the writer's to replace.
      if (S_ISLNK(st.st_mode)) {
        if (force) return std::nullopt;
        return fmt::format("{} is a link; a {} replaces a link only with --force, and then the link itself, never "
                           "what it points to. Pass --force, or name another path",
                           what, w.kind == WriteKind::Bundle ? "bundle" : "folder");
      }
      if (S_ISREG(st.st_mode))
        return fmt::format("{} is a file, not a folder; this command writes {} there and never replaces a file, "
                           "even with --force. Move the file, or name another path",
                           what, w.kind == WriteKind::Bundle ? "a bundle (a folder)" : "a folder");
      return std::nullopt;  // a folder there: the command's own writer decides, before any work
  }
  return std::nullopt;
}

// A destination that is a file or folder the command reads.
std::optional<std::string> refuse_read_written(Read const& r, Written const& w) {
  std::error_code ec;
  // Only a bundle is replaced whole, and with it whatever it holds; the other
  // destinations replace the one file at their name.
  if (w.kind != WriteKind::Bundle) {
    struct stat read_st{}, write_st{};
    bool const in_place = core::writes_in_place(w.path);
    if (::stat(r.path.c_str(), &read_st) != 0 || !S_ISREG(read_st.st_mode)) return std::nullopt;
    if ((in_place ? ::stat(w.path.c_str(), &write_st) : ::lstat(w.path.c_str(), &write_st)) != 0 ||
        !same_file(read_st, write_st))
      return std::nullopt;
  } else {
    fs::path const read_place = fs::weakly_canonical(fs::absolute(r.path, ec), ec);
    if (ec || !within(read_place, resolved_place(w.path))) return std::nullopt;
  }
  return fmt::format("{} is {} {}, which this command reads; writing there would replace what it reads. "
                           "Choose another output",
                           option_words(w), r.option, core::path_text(r.path));
}

std::optional<std::string> refuse_inside_bundle(Written const& w) {
  // A bundle made by its own writer replaces a bundle at its place, never
  // one around it; anything else at a bundle's place would write into it.
  bool const itself = w.kind != WriteKind::Bundle;
  fs::path const place = place_of(w.path);
  auto const bundle = enclosing_bundle(place, itself);
  if (!bundle) return std::nullopt;
  if (*bundle == place)
    return fmt::format("{} is the bundle {}; only that bundle's own commands write there, and any other file "
                             "would damage it. Choose a path outside it",
                             option_words(w), core::path_text(*bundle));
  return fmt::format("{} is inside the bundle {}; only that bundle's own commands write there, and any other "
                           "file would damage it. Choose a path outside it",
                           option_words(w), core::path_text(*bundle));
}

// A destination below a file ("notes.txt/out.png"): the nearest existing
// entry above it is no folder, so nothing can be made there.
std::optional<std::string> refuse_below_a_file(Written const& w) {
  if (core::writes_in_place(w.path)) return std::nullopt;
  // The path as given, so that the words name what the user wrote; the
  // working folder above a relative path is a folder.
  for (fs::path above = w.path.parent_path(); !above.empty(); above = above.parent_path()) {
    struct stat st{};
    if (::stat(above.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::nullopt;
      return fmt::format("{} cannot be made: {} is not a folder. Name a path in a folder",
                               option_words(w), core::path_text(above));
    }
    if (above == above.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refuse_destinations(Destinations rows) {
  // A stream or device written in place has no folder for a description.
  std::erase_if(rows.writes, [](Written const& w) {
    return w.kind == WriteKind::Description && core::writes_in_place(w.describes);
  });
  // The dataset a command reads is named in its own words first.
  for (auto const& r : rows.reads)
    if (r.dataset)
      for (auto const& w : rows.writes)
        if (w.kind != WriteKind::Description)
          if (auto refused = out_inside_dataset(w.path, r.path, w.option)) return refused;
  for (auto const& w : rows.writes) {
    if (auto refused = refuse_below_a_file(w)) return refused;
    if (auto refused = refuse_inside_bundle(w)) return refused;
    for (auto const& r : rows.reads)
      if (auto refused = refuse_read_written(r, w)) return refused;
  }
  // Every destination is checked before the first byte of any is written.
  for (auto const& w : rows.writes)
    if (auto refused = refuse_occupied(w, rows.force)) return refused;
  return std::nullopt;
}

std::optional<std::string> remove_link_at(fs::path const& folder) {
  std::string name = folder.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  if (::unlink(name.c_str()) == 0) return std::nullopt;
  SystemWords const words = system_words(errno);
  return fmt::format("the link at {} could not be replaced: it {}. {}", core::path_text(folder), words.what,
                     words.todo);
}

}  // namespace orbel::store
