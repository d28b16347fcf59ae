#include "cli/output_destination.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/durable_stream.hpp"
#include "core/error.hpp"

namespace orbel::cli {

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

std::optional<CommandError> out_inside_dataset(fs::path const& out, fs::path const& dataset) {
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
  return error_from_format(
      "--out {} is inside the dataset {} it reads; writing there would damage the bundle. Choose a path "
      "outside it",
      core::path_text(out), core::path_text(dataset));
}

namespace {

// (dataset read, output written) for every output the parsed command has;
// an output that reads no dataset comes with an empty one.
std::vector<std::pair<fs::path, fs::path>> command_outputs(Cli const& cli) {
  std::vector<std::pair<fs::path, fs::path>> pairs;
  auto add = [&](fs::path const& dataset, std::optional<fs::path> const& out) {
    if (out) pairs.emplace_back(dataset, *out);
  };
  if (auto const* c = std::get_if<ExportPositions>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Export>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Knn>(&cli)) add(c->input, c->out);
  if (auto const* c = std::get_if<Share>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Snapshot>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Compose>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Render>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<LayoutQuality>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<BenchView>(&cli)) add(c->dataset, c->out);
  if (auto const* c = std::get_if<Import>(&cli)) add(c->input, c->out);
  if (auto const* c = std::get_if<Diff>(&cli)) {
    add(c->older, c->json);
    add(c->newer, c->json);
  }
  if (auto const* c = std::get_if<Generate>(&cli)) add({}, c->out);
  return pairs;
}

bool same_file(struct stat const& a, struct stat const& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<CommandError> refuse_output_inside_input(Cli const& cli) {
  for (auto const& [dataset, out] : command_outputs(cli))
    if (!dataset.empty())
      if (auto refused = out_inside_dataset(out, dataset)) return refused;
  return std::nullopt;
}

StreamsWritten standard_streams_written(Cli const& cli) {
  StreamsWritten written;
  struct stat out_st{}, err_st{};
  bool const have_out = ::fstat(1, &out_st) == 0;
  bool const have_err = ::fstat(2, &err_st) == 0;
  for (auto const& [dataset, out] : command_outputs(cli)) {
    // Only a destination written in place can be a standard stream: any
    // other is replaced by a new file.
    struct stat st{};
    if (!core::writes_in_place(out) || ::stat(out.c_str(), &st) != 0) continue;
    written.out = written.out || (have_out && same_file(st, out_st));
    written.err = written.err || (have_err && same_file(st, err_st));
  }
  return written;
}

}  // namespace orbel::cli
