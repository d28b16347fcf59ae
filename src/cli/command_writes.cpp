/*
 * Turns a parsed command into the paths it reads, the paths it writes and its force flag.
 * `command_writes` visits the record held in `Cli`, and the matching `rows` overload fills a
 * CommandWrites in the order reads, writes, force. Every path carries the name of the option or
 * argument it came from. Where one --out can stand for several files, as in position export and
 * compose, the list is asked of the store or compose module instead of being worked out here.
 */
#include "cli/command_writes.hpp"

#include <variant>

#include "cli/compose_command.hpp"
#include "compose/render_outputs.hpp"
#include "store/layout/position_csv.hpp"

namespace orbel::cli {

namespace fs = std::filesystem;

namespace {

// The last field is true for dataset paths, here and for --anchor-from, and false for the other
// inputs.
Read dataset(fs::path const& path) { return {path, "DATASET", true}; }
Written named(fs::path const& path, std::string_view option = "--out") {
  return {path, WriteKind::File, option, {}, {}};
}

// An option that was not given adds no row.
void add_read(CommandWrites& w, std::optional<fs::path> const& path, std::string_view option) {
  if (path) w.reads.push_back({*path, option, false});
}

CommandWrites rows(GpuReport const&) { return {}; }
CommandWrites rows(Generate const& c) {
  // Tables and node-link files go into the folder --out names.
  WriteKind const kind = c.format == GenerateFormatArg::Bundle ? WriteKind::Bundle : WriteKind::Folder;
  return {{}, {{c.out, kind, "--out", {}}}, c.force};
}
CommandWrites rows(Import const& c) {
  return {{{c.input, "INPUT", false}}, {{c.out, WriteKind::Bundle, "--out", {}}}, c.force};
}
CommandWrites rows(Preview const& c) { return {{{c.file, "FILE", false}}, {}, false}; }
// Analyses and layouts are stored through the bundle's own writer.
CommandWrites rows(Analyze const& c) {
  // The dataset is optional for this command, so the reads may stay empty.
  CommandWrites w;
  if (c.dataset) w.reads.push_back(dataset(*c.dataset));
  w.force = c.force;
  return w;
}
CommandWrites rows(Layout const& c) {
  CommandWrites w{{dataset(c.dataset)}, {}, c.force};
  if (c.anchor_from) w.reads.push_back({*c.anchor_from, "--anchor-from", true});
  return w;
}
CommandWrites rows(LayoutQuality const& c) {
  CommandWrites w{{dataset(c.dataset)}, {}, false};
  if (c.out) w.writes.push_back(named(*c.out));
  return w;
}
CommandWrites rows(Layouts const& c) { return {{dataset(c.dataset)}, {}, false}; }
CommandWrites rows(ImportPositions const& c) { return {{dataset(c.dataset), {c.csv, "CSV", false}}, {}, false}; }
CommandWrites rows(ExportPositions const& c) {
  return {{dataset(c.dataset)}, store::position_export_outputs(c.out, "--out"), c.force};
}
CommandWrites rows(Export const& c) { return {{dataset(c.dataset)}, {named(c.out)}, false}; }
CommandWrites rows(Similar const& c) { return {{dataset(c.dataset)}, {}, false}; }
CommandWrites rows(Knn const& c) {
  return {{{c.input, "INPUT", false}}, {{c.out, WriteKind::Bundle, "--out", {}}}, c.force};
}
CommandWrites rows(Diff const& c) {
  // `dataset` labels both paths DATASET; the next two lines rename them by position, so the older
  // one must stay first in this list.
  CommandWrites w{{dataset(c.older), dataset(c.newer)}, {}, false};
  w.reads[0].option = "OLDER";
  w.reads[1].option = "NEWER";
  if (c.json) w.writes.push_back(named(*c.json, "--json"));
  return w;
}
CommandWrites rows(Index const& c) { return {{dataset(c.dataset)}, {}, false}; }
CommandWrites rows(Suggest const& c) { return {{dataset(c.dataset)}, {}, false}; }
CommandWrites rows(Share const& c) {
  CommandWrites w{{dataset(c.dataset)}, {{c.out, WriteKind::Folder, "--out", {}}}, c.force};
  add_read(w, c.view, "--view");
  add_read(w, c.script, "--script");
  return w;
}
CommandWrites rows(Snapshot const& c) { return {{dataset(c.dataset)}, {named(c.out)}, false}; }
CommandWrites rows(Compose const& c) {
  CommandWrites w{{dataset(c.dataset)}, {}, c.force};
  add_read(w, c.from_view, "--from-view");
  add_read(w, c.script, "--script");
  add_read(w, c.animation, "--animation");
  add_read(w, c.look, "--look");
  // A refused --out or --format is not reported here: the error is dropped and the rows are asked
  // for as if the output were not a frames folder. run_compose makes the same check and returns
  // the error. For a still, `film` is empty and so compares unequal to Frames.
  auto const target = check_compose_output(c);
  bool const frames = target && target->film == viewmodel::VideoFormat::Frames;
  for (auto& written : compose::render_outputs(c.out, frames, "--out")) w.writes.push_back(std::move(written));
  return w;
}
CommandWrites rows(Render const& c) {
  CommandWrites w{{dataset(c.dataset)}, {named(c.out)}, false};
  add_read(w, c.view, "--view");
  add_read(w, c.script, "--script");
  return w;
}
CommandWrites rows(Bench const& c) {
  // One force flag stands for both rows, the work folder and the result file.
  return {{}, {{c.work, WriteKind::Folder, "--work", {}}, named(c.out)}, c.force};
}
CommandWrites rows(BenchView const& c) { return {{dataset(c.dataset)}, {named(c.out)}, false}; }
CommandWrites rows(Info const& c) { return {{dataset(c.dataset)}, {}, false}; }
CommandWrites rows(Verify const& c) { return {{dataset(c.dataset)}, {}, false}; }

}  // namespace

CommandWrites command_writes(Cli const& cli) {
  return std::visit([](auto const& record) { return rows(record); }, cli);
}

}  // namespace orbel::cli
