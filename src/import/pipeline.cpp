#include "import/pipeline.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

#include "core/leftovers.hpp"
#include "core/log.hpp"
#include "core/try.hpp"
#include "import/address_space_admission.hpp"
#include "import/detect.hpp"
#include "import/edge_list_reader.hpp"
#include "import/graph_file_import.hpp"
#include "import/input.hpp"
#include "import/node_link_scan.hpp"
#include "import/streamed_input.hpp"
#include "import/table_set_import.hpp"
#include "store/failure_words.hpp"
#include "store/staging.hpp"
#include "store/writer_lock.hpp"

namespace orbel::import {

namespace fs = std::filesystem;

__extension__ typedef unsigned __int128 U128;

core::Status check_import_destination(fs::path const& destination, bool replace) {
  // "out.orbel/" over a file is that file: the final separators go, or the
  // look-up fails with "not a directory" as if nothing stood there. An
  // empty folder counts too: the commit takes one only when replacing.
  std::string name = destination.native();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    // Nothing there, but the earlier bundle a writer that ended left aside
    // is what this writer's sweep puts back first: it counts as there.
    auto const aside = store::ended_replaced_copies(name);
    if (replace || aside.empty()) return {};
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{} is missing: a writer that ended while replacing it left the earlier bundle at {}, which a writer of {} "
        "puts back first. Choose another destination, or allow replacing that bundle (--force)",
        core::path_text(destination), core::path_text(aside.front()), core::path_text(destination))));
  }
  if (!replace) {
    // Only a bundle has analyses and layouts to lose, and only a bundle or
    // an empty folder is ever replaced; a link is replaced itself.
    if (S_ISLNK(st.st_mode))
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} is a link. Choose another destination, or allow replacing the link itself, never what it points to "
          "(--force)",
          core::path_text(destination))));
    if (store::is_orbel_bundle(name))
      return std::unexpected(core::CoreError::validation(
          fmt::format("{} already exists. Choose another destination, or allow replacing it (--force); replacing "
                      "discards its analyses and layouts",
                      core::path_text(destination))));
    if (S_ISDIR(st.st_mode) && store::check_replaceable(name, store::replace_empty_only()))
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} is an existing folder. Choose another destination, or allow replacing it (--force)",
          core::path_text(destination))));
    if (S_ISDIR(st.st_mode))
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} is a folder that holds files and is no Orbel dataset; it is never replaced, even with --force. "
          "Choose another destination",
          core::path_text(destination))));
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{} already exists and is no Orbel dataset; it is never replaced, even with --force. Choose another "
        "destination",
        core::path_text(destination))));
  }
  // Only an Orbel dataset is ever replaced; anything else is refused before
  // any work.
  return store::check_replaceable(destination, store::replace_bundle());
}

core::Status admit_edge_list_file(fs::path const& input, std::optional<SourceKind> format) {
  struct stat st {};
  if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (!format) {
    auto detected = detect_source_kind(input);
    if (!detected) return {};  // the import says why, in its own words
    format = *detected;
  }
  if (*format != SourceKind::EdgeList) return {};
  return admit_import_address_space(input, estimate_record_count(input), static_cast<std::uint64_t>(st.st_size));
}

std::uint64_t estimate_record_count(fs::path const& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return 0;
  U128 s = size;
  if (is_gzip_file(path)) s *= 4;
  auto head = read_input_head(path, kEstimateHeadBytes);
  std::uint64_t newlines = 0, bytes = 0;
  if (head) {
    bytes = head->size();
    newlines = static_cast<std::uint64_t>(std::count(head->begin(), head->end(), '\n'));
  }
  U128 est = s * std::max<std::uint64_t>(newlines, 1) / std::max<std::uint64_t>(bytes, 1);
  return est > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(est);
}

std::uint64_t hash_table_bytes(std::uint64_t n) {
  std::uint64_t m = std::max<std::uint64_t>(n, 16);
  std::uint64_t p = m > (1ull << 62) ? (1ull << 63) : std::bit_ceil(2 * m);
  return 48 * n + 8 * p;
}

JoinMethod choose_join(JoinStrategy join, bool nodes_absent, std::uint64_t nodes, std::uint64_t hash_limit) {
  if (nodes_absent) return JoinMethod::Hash;
  if (join == JoinStrategy::External) return JoinMethod::External;
  if (join == JoinStrategy::Hash) return JoinMethod::Hash;
  std::uint64_t padded = nodes + nodes / 5;
  return hash_table_bytes(padded) > hash_limit ? JoinMethod::External : JoinMethod::Hash;
}

namespace {

using Clock = std::chrono::steady_clock;

// The work folder and its lock: removed whatever the outcome (and by a stop
// signal, or by a later writer's sweep when this process was killed).
struct WorkFolder {
  fs::path path;
  core::FolderLease lease;
  WorkFolder() = default;
  WorkFolder(WorkFolder&& other) noexcept : path(std::exchange(other.path, {})), lease(std::move(other.lease)) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    lease.release();
  }
};

core::Result<WorkFolder> make_work_folder(fs::path const& destination, ImportOptions const& options, Clock::time_point start) {
  fs::path base = options.work_dir ? *options.work_dir : destination.parent_path();
  if (base.empty()) base = ".";
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  fs::path folder = base / fmt::format(".orbel-import-{}-{}", ::getpid(), ns);
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return std::unexpected(core::CoreError::io_at(folder, core::SystemError::from_code(ec.value())));
  core::remove_ended_leftovers(base);
  // Created new and private: spill files hold the source's identifiers.
  ORBEL_TRY(auto lease, core::FolderLease::take(folder, core::FolderLease::Make::Folder, 0700));
  WorkFolder work;
  work.path = std::move(folder);
  work.lease = std::move(lease);
  return work;
}

// An input that cannot be looked at: missing, below a file, or unreachable.
core::CoreError missing_input(fs::path const& p, int code) {
  if (code == ENOENT) return core::CoreError::validation(fmt::format("input file {} does not exist", core::path_text(p)));
  return store::path_shape_error(p, code, store::PathUse::Read);
}

std::uint64_t file_bytes(fs::path const& p) {
  std::error_code ec;
  auto s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

core::Result<ImportReport> run_plan(RecordImportPlan plan, fs::path const& destination, ImportOptions const& options,
                                    Clock::time_point start) {
  for (auto const& p : plan.sources) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(missing_input(p, errno));
  }
  std::uint64_t nodes = 0, edges = 0;
  if (plan.node_link) {
    nodes = plan.node_link->nodes;
    edges = plan.node_link->edges;
  } else if (plan.nodes_absent) {
    edges = estimate_record_count(plan.edges.path);
    nodes = edges / 4;
  } else {
    nodes = estimate_record_count(plan.nodes.path);
    edges = estimate_record_count(plan.edges.path);
  }
  JoinMethod method = choose_join(options.join, plan.nodes_absent, nodes, options.hash_limit);
  auto sat_add = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  auto sat_mul = [](std::uint64_t a, std::uint64_t b) { return b && a > UINT64_MAX / b ? UINT64_MAX : a * b; };
  std::uint64_t reserve_bytes = method == JoinMethod::Hash
                                    ? sat_add(hash_table_bytes(nodes), sat_mul(8, edges))
                                    : sat_add(sat_mul(2, options.sort_buffer), sat_mul(8, edges));
  ORBEL_TRY(auto reservation, core::reserve_memory(options.budget, reserve_bytes, "import"));

  std::uint64_t input_bytes = 0;
  for (auto const& p : plan.sources) input_bytes = sat_add(input_bytes, file_bytes(p));
  if (!plan.sources.empty()) ORBEL_TRY_VOID(admit_import_address_space(plan.sources.front(), edges, input_bytes));
  std::uint64_t need = sat_add(sat_add(sat_mul(40, edges), sat_mul(20, nodes)), input_bytes);
  if (method == JoinMethod::External) need = sat_add(need, sat_add(sat_mul(128, edges), sat_mul(64, nodes)));
  std::uint64_t const reserve = disk_reserve_for(need);
  if (auto free = core::free_disk_bytes(destination); free && *free < sat_add(need, reserve))
    return std::unexpected(core::CoreError::limit(
        fmt::format("insufficient disk space: about {:.1f} GB needed (+{} MiB reserve), {:.1f} GB free",
                    static_cast<double>(need) / 1e9, reserve >> 20, static_cast<double>(*free) / 1e9)));

  ORBEL_TRY(WorkFolder const work_folder, make_work_folder(destination, options, start));
  fs::path const& work = work_folder.path;

  std::set<std::uint64_t> node_drops, edge_drops;
  ORBEL_TRY_VOID(core::check_cancelled(options.cancel.get()));
  std::uint32_t restarts = 0;
  std::optional<RecordImportFinished> finished;
  while (!finished) {
    auto outcome = run_record_import(plan, destination, options, method, work, node_drops, edge_drops, nodes, edges);
    if (auto* e = std::get_if<core::CoreError>(&outcome)) return std::unexpected(std::move(*e));
    if (auto* done = std::get_if<RecordImportFinished>(&outcome)) {
      finished = std::move(*done);
      break;
    }
    auto& restart = std::get<RecordImportRestart>(outcome);
    if (restarts == kMaxImportRestarts)
      return std::unexpected(core::CoreError::message("import did not converge after restarts"));
    core::log_info("orbel_import::pipeline", "restarting import to drop {} node and {} edge records",
                   restart.nodes.size(), restart.edges.size());
    node_drops.insert(restart.nodes.begin(), restart.nodes.end());
    edge_drops.insert(restart.edges.begin(), restart.edges.end());
    ++restarts;
    ORBEL_TRY_VOID(core::check_cancelled(options.cancel.get()));
  }

  if (options.progress) core::set_progress_stage(*options.progress, "published");
  bool const known_counts = plan.node_link.has_value();
  ORBEL_TRY(ImportReport report,
            finish_import(destination, core::path_text(finished->dataset), known_counts ? "node-link JSON" : "table set",
                          plan.directed, plan.notes, std::nullopt,
                          method == JoinMethod::External ? JoinStrategy::External : JoinStrategy::Hash, start));
  report.counts = finished->diagnostics.counts;
  report.samples.clear();
  for (auto const& d : finished->diagnostics.samples)
    report.samples.push_back(DiagnosticSample{d.entity, d.kind, d.location, d.message});
  report.scratch_bytes = finished->scratch_bytes;
  report.restarts = restarts;
  if (known_counts && report.edges < edges && report.counts.empty())
    return std::unexpected(
        core::CoreError::message(fmt::format("internal: {} of {} edges imported", report.edges, edges)));
  return report;
}

core::Result<ImportReport> run(ImportSource source, fs::path const& destination, ImportOptions const& options,
                               Clock::time_point start) {
  ORBEL_TRY_VOID(check_import_destination(destination, options.replace));
  if (auto* file = std::get_if<File>(&source)) {
    struct stat st {};
    if (::stat(file->path.c_str(), &st) != 0) return std::unexpected(missing_input(file->path, errno));
    SourceKind kind;
    if (file->format) kind = *file->format;
    else {
      ORBEL_TRY(kind, detect_source_kind(file->path));
    }
    // Endpoint columns exist only in an edge list: on a graph file they
    // would be dropped without a word.
    if (kind != SourceKind::EdgeList && (options.edge_source_column || options.edge_target_column))
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{}: --source and --target name the endpoint columns of an edge list; this file is a {}, whose edges "
          "name their endpoints themselves",
          core::path_text(file->path), source_kind_name(kind))));
    // A manifest names its tables relative to its own folder, which an
    // input through a pipe does not have.
    if (kind == SourceKind::TableSet && options.spooled)
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{}: a table-set manifest names its tables relative to its own folder; give the manifest as a file, "
          "not through a pipe or standard input",
          options.spooled->shown)));
    core::Result<ImportReport> report = [&]() -> core::Result<ImportReport> {
      switch (kind) {
        case SourceKind::TableSet: return run(TableSetManifest{file->path}, destination, options, start);
        case SourceKind::NodeLinkJson: return run(NodeLinkJson{file->path}, destination, options, start);
        case SourceKind::EdgeList:
          ORBEL_TRY_VOID(admit_edge_list_file(file->path, kind));
          return import_edge_list(file->path, destination, options);
        default: return import_graph_file(file->path, kind, destination, options);
      }
    }();
    // Options that only an edge list reads change nothing in another kind.
    if (report && kind != SourceKind::EdgeList && !options.edge_list_options.empty()) {
      std::string given;
      for (auto const& o : options.edge_list_options) given += (given.empty() ? "" : ", ") + o;
      bool const one = options.edge_list_options.size() == 1;
      report->notes.push_back(fmt::format("{} {} to edge lists only; this file is a {}, read without {}", given,
                                          one ? "applies" : "apply", source_kind_name(kind), one ? "it" : "them"));
    }
    return report;
  }
  RecordImportPlan plan;
  if (auto* m = std::get_if<TableSetManifest>(&source)) {
    ORBEL_TRY(LoadedTableSet loaded, load_table_set(m->path));
    ORBEL_TRY(plan, plan_table_set(std::move(loaded.spec), loaded.dir, m->path, options));
  } else if (auto* w = std::get_if<WizardTableSet>(&source)) {
    ORBEL_TRY_VOID(validate_table_set(w->set, true));
    TableSet set = std::move(w->set);
    auto canonical = [](std::string& p) {
      std::error_code ec;
      auto c = fs::canonical(p, ec);
      if (!ec) p = c.string();
    };
    fs::path base = fs::path(set.edges.path).parent_path();
    if (set.nodes) canonical(set.nodes->path);
    canonical(set.edges.path);
    ORBEL_TRY(plan, plan_table_set(std::move(set), base, fs::path(kWizardSource), options));
  } else {
    auto& n = std::get<NodeLinkJson>(source);
    ORBEL_TRY(plan, scan_node_link_file(n.path, options));
  }
  return run_plan(std::move(plan), destination, options, start);
}

}  // namespace

core::Result<ImportReport> run_import_pipeline(ImportSource source, fs::path const& destination,
                                               ImportOptions const& options) {
  auto start = Clock::now();
  // A replacing import holds the bundle's writer lock from before any work
  // through the commit and the imported-layout write, whatever the source kind.
  std::optional<store::WriterLock> lock;
  if (options.replace && store::is_orbel_bundle(destination)) {
    ORBEL_TRY(lock, store::acquire_writer_lock(destination, "orbel-import"));
  }
  // What a failure that has no reader's words of its own names: the source
  // as the user gave it, and the stage the import had reached.
  std::string source_text = std::visit(
      [](auto const& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, WizardTableSet>) return fmt::format("the table {}", s.set.edges.path);
        else return is_standard_input_name(s.path) ? std::string("standard input") : core::path_text(s.path);
      },
      source);
  auto where = [&] {
    std::string text = " while reading " + source_text;
    if (options.progress) {
      auto snapshot = core::progress_snapshot(*options.progress);
      // How far the stage had come narrows where in the input it happened.
      std::string reached;
      if (snapshot.done > 0 && !snapshot.unit.empty())
        reached = snapshot.total ? fmt::format(", {} of {} {}", snapshot.done, *snapshot.total, snapshot.unit)
                                 : fmt::format(", {} {}", snapshot.done, snapshot.unit);
      if (!snapshot.stage.empty()) text += fmt::format(" (stage `{}`{})", snapshot.stage, reached);
    }
    return text;
  };
  // An allocation that fails anywhere below (a reader's buffer, a pool
  // loop's, the builder's) ends the import as an error: the unwinding
  // removes the staging folder and every reservation on the way out.
  try {
    ImportOptions checked = options;
    checked.commit_only_if_free = !options.replace;
    checked.started = start;
    // A one-pass input is copied once into a work folder of its own, which
    // goes with the import whatever its outcome.
    std::optional<WorkFolder> spool_folder;
    std::optional<std::string> copy_note;
    if (auto* file = std::get_if<File>(&source); file && is_one_pass_input(file->path)) {
      ORBEL_TRY_VOID(check_import_destination(destination, options.replace));
      ORBEL_TRY(WorkFolder work, make_work_folder(destination, options, start));
      spool_folder.emplace(std::move(work));
      SpooledSource spooled{spool_folder->path / copy_file_name(file->path), shown_input_name(file->path)};
      if (options.progress) core::set_progress_stage(*options.progress, "read the input", std::nullopt, "bytes");
      auto const copy_start = std::chrono::steady_clock::now();
      ORBEL_TRY(std::uint64_t const copied, spool_one_pass_input(file->path, spooled.copy, options.cancel.get(),
                                                                 options.progress ? &*options.progress : nullptr));
      copy_note = fmt::format(
          "{} can be read only once, so it was first copied beside the destination: {} bytes in {:.2f} s, counted "
          "in the import's seconds",
          spooled.shown, copied, std::chrono::duration<double>(std::chrono::steady_clock::now() - copy_start).count());
      file->path = spooled.copy;
      checked.spooled = std::move(spooled);
    }
    auto report = run(std::move(source), destination, checked, start);
    if (checked.spooled) {
      if (!report) {
        report = std::unexpected(name_input_in_error(report.error(), *checked.spooled));
      } else {
        for (auto& note : report->notes) note = name_input_in_text(std::move(note), *checked.spooled);
        // Before the decisions' texts, which stay the last notes.
        if (copy_note) {
          auto const before = std::min(report->decisions.size(), report->notes.size());
          report->notes.insert(report->notes.end() - static_cast<std::ptrdiff_t>(before), std::move(*copy_note));
        }
        for (auto& sample : report->samples)
          sample.message = name_input_in_text(std::move(sample.message), *checked.spooled);
      }
    }
    // Another writer committed at the same new name while this one worked:
    // its bundle stays, and this import says so rather than replacing it.
    if (!report && !options.replace && store::is_exists_refusal(report.error()))
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} appeared while this import ran (another import or program wrote it) and was kept; choose another "
          "destination, or allow replacing it (--force)",
          core::path_text(destination))));
    return report;
  } catch (std::bad_alloc const&) {
    return std::unexpected(core::CoreError::limit(fmt::format(
        "the import ran out of memory (an allocation failed){}; the partial bundle was removed", where())));
  } catch (std::length_error const&) {
    return std::unexpected(
        core::CoreError::limit(fmt::format("the import met a size too large to hold in memory{}", where())));
  } catch (std::system_error const& e) {
    // A thread the import starts (a reader's read-ahead) that the system
    // cannot give, as the address space runs out with the memory.
    return std::unexpected(core::CoreError::limit(fmt::format(
        "the import could not start a thread ({}){}; the partial bundle was removed", e.what(), where())));
  }
}

}  // namespace orbel::import
