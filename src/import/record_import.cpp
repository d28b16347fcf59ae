/*
 * Runs one attempt at turning planned node and edge records into a dataset, ending in a finished
 * build, an error, or a restart that lists records to leave out. run_record_import sets up the
 * builder and the shared AttemptState, and attempt then reads the records, resolves edge endpoints
 * to node indexes and finishes the build. Endpoints set aside during reading are resolved either
 * by a merge of sorted runs on disk or by lookups in the in-memory ID table. Both ways write
 * through write_end and send unknown IDs to missing_endpoint, which applies the policy. Drop lists
 * must be checked before the final scan for unresolved endpoints, and the builder is given up
 * last.
 */
#include "import/record_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "import/csv_table.hpp"
#include "import/record_sink.hpp"
#include "import/source_kind.hpp"
#include "import/source_tables.hpp"
#include "store/staging.hpp"

namespace orbel::import {

std::string_view join_method_name(JoinMethod method) {
  return method == JoinMethod::External ? "external-sort-merge" : "hash";
}

// The policy names are picked by the enum's integer value, so each array must keep the order of
// its enumerators: a missing_endpoint_policy of value 1 is recorded as DropEdge. A new enumerator
// needs its name here too, or the index runs past the array.
std::map<std::string, std::string> record_import_policies(RecordImportPlan const& plan, JoinMethod method) {
  static constexpr std::string_view kInvalid[] = {"Reject", "Drop", "NullValue"};
  static constexpr std::string_view kMissing[] = {"Reject", "DropEdge", "Placeholder"};
  static constexpr std::string_view kDuplicate[] = {"Reject", "KeepFirst"};
  std::map<std::string, std::string> p;
  p["id_normalization"] = "none";
  p["invalid_record_policy"] = kInvalid[static_cast<int>(plan.invalid_record_policy)];
  p["missing_endpoint_policy"] = kMissing[static_cast<int>(plan.missing_endpoint_policy)];
  p["duplicate_id_policy"] = kDuplicate[static_cast<int>(plan.duplicate_id_policy)];
  p["edge_roles"] = edge_roles_json(plan.roles);
  p["join"] = join_method_name(method);
  return p;
}

// Table records are placed by record_place_text alone; a node-link plan puts the path and the kind
// it was read as in front.
std::string record_where(AttemptState const& s, std::string_view entity, RecordPlace place) {
  if (!s.plan.node_link) return record_place_text(entity, place);
  return fmt::format("{} (read as {}): {}", core::path_text(s.plan.node_link->path),
                     source_kind_name(SourceKind::NodeLinkJson), record_place_text(entity, place));
}

// Adds a node row with null in each property and returns its row as the node index. One
// non-nullable column is enough to refuse, and that is checked before the row is pushed. The key
// is not entered in node_ids here; a caller that looks keys up there must intern it itself.
core::Result<std::uint32_t> create_placeholder_node(AttemptState& s, std::string_view key) {
  for (auto const& col : s.plan.nodes.columns)
    if (!col.nullable)
      return std::unexpected(
          core::CoreError::validation("placeholder nodes require all node properties to be nullable"));
  std::vector<store::PropValue> nulls(s.plan.nodes.columns.size());
  ORBEL_TRY(auto row, store::push_node_row(s.builder, id_key_to_ref(key, s.plan.node_id_type), nulls));
  record_diagnostic(s.diagnostics, "edges", "placeholder_node_created", 0,
                    fmt::format("placeholder for missing endpoint {}", id_key_text(key, s.plan.node_id_type)));
  return static_cast<std::uint32_t>(row);
}

namespace {

// Copies the readers' byte counter into the progress cell every 100 ms
// until stopped; joined before the attempt returns.
class ProgressRelay {
 public:
  // Without a progress cell no thread starts, and the destructor then finds nothing to join. The
  // thread keeps its own copies of the cell and the counter but uses this object's mutex and flag,
  // so the relay must stay where it was built until it is destroyed.
  ProgressRelay(std::optional<core::ProgressCell> const& cell, ByteCounter counter) {
    if (!cell) return;
    thread_ = std::thread([this, cell = *cell, counter] {
      std::unique_lock lock(m_);
      while (!stop_) {
        // No predicate is needed: an early wake only copies the counter sooner, and the loop tests
        // stop_ again. When the destructor interrupts the wait, the counter is copied once more
        // before the loop ends, so the last bytes read are still shown.
        cv_.wait_for(lock, std::chrono::milliseconds(100));
        core::set_progress_done(cell, counter->load(std::memory_order_relaxed));
      }
    });
  }
  ~ProgressRelay() {
    {
      // The flag changes under the mutex so that it cannot slip in between the thread's test of
      // stop_ and its wait, where the notification would be missed and the join would last until
      // the timeout.
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// Starts the byte count again from zero for each stage, even with no progress cell, since the
// readers share one counter. A size that cannot be read leaves the total unknown but keeps the
// unit as bytes.
void set_stage(AttemptState const& s, ByteCounter const& counter, std::string_view stage,
               std::optional<std::filesystem::path> const& sized) {
  counter->store(0, std::memory_order_relaxed);
  if (!s.options.progress) return;
  std::optional<std::uint64_t> total;
  std::string_view unit;
  if (sized) {
    unit = "bytes";
    std::error_code ec;
    auto size = std::filesystem::file_size(*sized, ec);
    if (!ec) total = size;
  }
  core::set_progress_stage(*s.options.progress, stage, total, unit);
}

// Deletes runs that have been read to the end and adds their sizes to spill_bytes, which the
// finished outcome reports. The size has to be taken before the removal. Failures are ignored: a
// run of unreadable size is simply not counted.
void remove_runs(AttemptState& s, std::vector<std::filesystem::path> const& runs) {
  for (auto const& run : runs) {
    std::error_code ec;
    auto size = std::filesystem::file_size(run, ec);
    if (!ec) s.spill_bytes += size;
    std::filesystem::remove(run, ec);
  }
}

// CSV pieces go through a CsvAttemptSink made for this one table, and only JSONL records go to
// `sink`. Both change the same attempt state.
core::Status read_table(AttemptState& s, TablePlan const& table, TableKind kind, RecordSink& sink,
                        ByteCounter const& counter) {
  bool review = table.undeclared == UndeclaredFields::Review;
  if (table.format == TableFormat::Csv) {
    CsvAttemptSink pieces(s, kind);
    return read_csv_table(table.path, table.delimiter, table.fields, review, kind, pieces, s.options.cancel.get(),
                          counter, s.options.table_read, &s.options.budget);
  }
  return read_jsonl_records(table.path, table.fields, review, kind, sink, s.options.cancel.get(), counter);
}

// Where messages place a record that the external join sorted: the line it
// begins on.
RecordPlace sorted_place(AttemptState const& s, bool node, std::uint64_t number) {
  return (node ? s.node_places : s.edge_places).place(number, true);
}

// A missing endpoint found by the join. Returns the node index to write, or
// none when the edge is dropped.
core::Result<std::optional<std::uint32_t>> missing_endpoint(AttemptState& s, SortRecord const& e,
                                                            std::optional<std::pair<std::string, std::uint32_t>>& last,
                                                            bool insert_into_map) {
  switch (s.plan.missing_endpoint_policy) {
    case MissingEndpointPolicy::Reject:
      // The sorted runs keep the record's number among the table's records.
      return std::unexpected(core::CoreError::validation(
          fmt::format("{}: missing endpoint node ID {}", record_where(s, "edge", sorted_place(s, false, e.payload)),
                      id_key_text(e.key, s.plan.node_id_type))));
    // The payload is the edge's record number. An edge with both endpoints missing is listed
    // twice, which attempt() later evens out. No index is returned, so the slot is not written,
    // and the non-empty list makes the attempt restart before the unresolved scan.
    case MissingEndpointPolicy::DropEdge: s.edge_drop_list.push_back(e.payload); return std::nullopt;
    case MissingEndpointPolicy::Placeholder: break;
  }
  // One remembered pair is enough for the external join because its merge delivers equal keys next
  // to each other: missing keys x, x, y create two placeholders, and the second x takes the index
  // of the first.
  if (last && last->first == e.key) return last->second;
  if (insert_into_map) {
    // A key created here as a placeholder is found by the lookup next time.
    ORBEL_TRY(auto index, create_placeholder_node(s, e.key));
    // The caller's lookup has just failed to find this key, so finding it now means that the table
    // and the node rows no longer agree.
    if (s.node_ids.intern(e.key).found) return std::unexpected(core::CoreError::message("placeholder collision"));
    return index;
  }
  ORBEL_TRY(auto index, create_placeholder_node(s, e.key));
  last = std::make_pair(e.key, index);
  return index;
}

// A slot numbers one end of one edge: twice the edge row for the source, plus one for the
// destination. Slot 7 is thus the destination of row 3. As no two ends share a slot, join tasks
// can write at the same time without a lock.
void write_end(AttemptState& s, std::uint64_t slot, std::uint32_t index) {
  std::uint64_t row = slot / 2;
  if (row >= s.src.size()) return;  // slots come from our own pushes
  (slot % 2 == 0 ? s.src : s.dst)[row] = index;
}

// Merges the node runs by key to find duplicate IDs, and passes the first record of each ID on to
// `sorted`, still in key order. It must run before external_join, which counts on node keys being
// unique. A returned restart means that duplicates were listed and the join must not go ahead;
// none means that `sorted` holds the complete node set.
core::Result<std::optional<RecordImportRestart>> external_node_pass(AttemptState& s, ExternalSorter& sorted) {
  ORBEL_TRY(auto runs, sorter_finish(std::move(*s.node_sorter)));
  s.node_sorter.reset();
  ORBEL_TRY(auto merger, merger_open(runs));
  std::optional<std::string> previous;
  std::uint64_t previous_record = 0;
  for (;;) {
    ORBEL_TRY(auto next, merger_next(merger));
    if (!next) break;
    if (previous && *previous == next->key) {
      // Both records by their line, or their number where a record has no
      // line of its own, as the edge pass names them.
      if (s.plan.duplicate_id_policy == DuplicateIdPolicy::Reject)
        return std::unexpected(core::CoreError::validation(
            fmt::format("{}: duplicate node ID {}, which {} has",
                        record_where(s, "node", sorted_place(s, true, next->payload)),
                        id_key_text(next->key, s.plan.node_id_type),
                        record_place_text("node", sorted_place(s, true, previous_record)))));
      // `previous` stays at the kept record, so among three equal IDs the second and the third are
      // both compared with the first and both listed.
      s.node_drop_list.push_back(next->payload);
      continue;
    }
    ORBEL_TRY_VOID(sorter_push(sorted, next->key, next->order, next->payload));
    // The key is moved out only after sorter_push has used it; the payload read on the next line
    // is not affected by the move.
    previous = std::move(next->key);
    previous_record = next->payload;
  }
  remove_runs(s, runs);
  if (!s.node_drop_list.empty()) return RecordImportRestart{std::move(s.node_drop_list), {}};
  return std::nullopt;
}

// Makes sorter names differ within the process, so that sorters sharing a work directory do not
// write over each other's runs. It is atomic because imports may start on different threads.
std::atomic<std::uint64_t> g_sorter_serial{0};

// Joins one sorted run of endpoints with the sorted nodes: found endpoints
// are written at once, missing ones go to `misses` in the run's order.
core::Status join_run(AttemptState& s, std::vector<std::filesystem::path> const& node_runs,
                      std::filesystem::path const& end_run, ExternalSorter& misses) {
  // Each task opens its own merge over the node runs, so tasks share the files but not a reading
  // position.
  ORBEL_TRY(auto nodes, merger_open(node_runs));
  ORBEL_TRY(auto ends, merger_open(std::vector<std::filesystem::path>{end_run}));
  SortRecord node, end;
  ORBEL_TRY(bool have_node, merger_next_into(nodes, node));
  for (std::uint64_t seen = 0;; ++seen) {
    if (seen % kJoinCancelEvery == 0) ORBEL_TRY_VOID(core::check_cancelled(s.options.cancel.get()));
    ORBEL_TRY(bool have_end, merger_next_into(ends, end));
    if (!have_end) break;
    // Both sides rise by key, so nodes below the endpoint can be passed for good. A matching node
    // is not advanced, since the next endpoint may name it again: with nodes a, c and endpoints a,
    // a, b, c, both a's match, b goes to the misses and c still matches. Once the nodes run out,
    // the remaining endpoints are all misses.
    while (have_node && node.key < end.key) {
      auto advanced = merger_next_into(nodes, node);
      if (!advanced) return std::unexpected(advanced.error());
      have_node = *advanced;
    }
    if (have_node && node.key == end.key) {
      write_end(s, end.order, static_cast<std::uint32_t>(node.order));
      continue;
    }
    ORBEL_TRY_VOID(sorter_push(misses, end.key, end.order, end.payload));
  }
  return {};
}

// Each endpoint run is joined with the nodes on its own pool task; every
// endpoint's slot is its own, so found ones are written in any order. The
// missing ones then meet their policy on this thread in the order of one
// merge of all runs (key, then slot), so placeholders are numbered, drops
// listed and the first refusal named as a single merge would.
core::Status external_join(AttemptState& s, ExternalSorter& sorted) {
  ORBEL_TRY(auto node_runs, sorter_finish(std::move(sorted)));
  ORBEL_TRY(auto end_runs, sorter_finish(std::move(*s.endpoint_sorter)));
  s.endpoint_sorter.reset();
  const std::size_t runs = end_runs.size();
  std::vector<ExternalSorter> misses;
  misses.reserve(runs);
  // The miss sorters exist side by side, so they split one sort buffer: 64 MiB over 4 runs gives
  // 16 MiB each. The inner maximum prevents a division by zero when there are no runs, the outer
  // one a budget of zero.
  const std::uint64_t budget = std::max<std::uint64_t>(s.options.sort_buffer / std::max<std::size_t>(runs, 1), 1);
  for (std::size_t r = 0; r < runs; ++r)
    misses.emplace_back(s.work_dir, fmt::format("misses-{}", g_sorter_serial++), budget, false);
  // One status per run, each written only by the task that joins that run, so the vector needs no
  // lock.
  std::vector<core::Status> joined(runs);
  // More node runs than one merge opens make each merge write intermediate
  // runs under the same names: then the runs are joined one after another.
  const std::size_t grain = node_runs.size() > kMergeFanIn ? std::max<std::size_t>(runs, 1) : 1;
  core::parallel_for(0, runs, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) joined[r] = join_run(s, node_runs, end_runs[r], misses[r]);
  });
  std::vector<std::filesystem::path> miss_runs;
  for (std::size_t r = 0; r < runs; ++r) {
    auto finished = sorter_finish(std::move(misses[r]));
    // Statuses are looked at in run order after all tasks have ended, so when several runs fail
    // the lowest one is reported, whichever failed first. A join error goes before an error from
    // finishing the same run's misses.
    if (!joined[r]) return joined[r];
    if (!finished) return std::unexpected(finished.error());
    miss_runs.insert(miss_runs.end(), finished->begin(), finished->end());
  }
  // Every join task reads the node runs, so they can go only once the parallel loop is over.
  remove_runs(s, node_runs);
  remove_runs(s, end_runs);
  ORBEL_TRY(auto missing, merger_open(miss_runs));
  std::optional<std::pair<std::string, std::uint32_t>> last_placeholder;
  for (std::uint64_t seen = 0;; ++seen) {
    if (seen % kJoinCancelEvery == 0) ORBEL_TRY_VOID(core::check_cancelled(s.options.cancel.get()));
    ORBEL_TRY(auto end, merger_next(missing));
    if (!end) break;
    // Placeholders, drops and diagnostics change shared attempt state, which is why this step
    // stays out of the pool tasks. An empty index stands for a dropped edge.
    ORBEL_TRY(auto index, missing_endpoint(s, *end, last_placeholder, false));
    if (index) write_end(s, end->order, *index);
  }
  missing = RunMerger();
  remove_runs(s, miss_runs);
  return {};
}

// Resolves the endpoints that were set aside, now that reading is over and node_ids holds the
// nodes read. Each run is deleted as soon as it is used up, so disk space is freed along the way.
core::Status hash_deferred(AttemptState& s) {
  ORBEL_TRY(auto runs, sorter_finish(std::move(*s.endpoint_sorter)));
  s.endpoint_sorter.reset();
  // Stays empty throughout: when missing_endpoint inserts into the map it does not set this pair,
  // and repeated keys are found by the lookup instead.
  std::optional<std::pair<std::string, std::uint32_t>> unused;
  for (auto const& run : runs) {
    // One run at a time, in push order.
    ORBEL_TRY(auto reader, merger_open(std::vector<std::filesystem::path>{run}));
    for (std::uint64_t seen = 0;; ++seen) {
      if (seen % kJoinCancelEvery == 0) ORBEL_TRY_VOID(core::check_cancelled(s.options.cancel.get()));
      ORBEL_TRY(auto end, merger_next(reader));
      if (!end) break;
      IdLookup found = s.node_ids.lookup(end->key);
      if (found.found) {
        write_end(s, end->order, found.index);
        continue;
      }
      ORBEL_TRY(auto index, missing_endpoint(s, *end, unused, true));
      if (index) write_end(s, end->order, *index);
    }
    remove_runs(s, std::vector<std::filesystem::path>{run});
  }
  return {};
}

// Takes the state through reading, joining, drop checks and the final build. An error or a restart
// returns early and leaves the state partly consumed, so another attempt needs a new AttemptState.
RecordImportOutcome attempt(AttemptState& s) {
  auto fail = [](core::CoreError e) { return RecordImportOutcome(std::move(e)); };
  ByteCounter counter = make_byte_counter();
  ProgressRelay relay(s.options.progress, counter);
  AttemptSink sink(s);
  RecordImportPlan const& plan = s.plan;

  if (plan.node_link) {
    set_stage(s, counter, "parse node-link records", plan.node_link->path);
    auto st = read_node_link_records(plan.node_link->path, plan.node_link->options, sink, s.options.cancel.get(),
                                     counter);
    if (!st) return fail(st.error());
  } else {
    if (!plan.nodes_absent) {
      set_stage(s, counter, "parse nodes", plan.nodes.path);
      if (auto st = read_table(s, plan.nodes, TableKind::Nodes, sink, counter); !st) return fail(st.error());
    }
    // Set when no more node records can come, also if there is no node table, and before the first
    // edge is read. The node-link branch does not set it, because one reader delivers both nodes
    // and edges there.
    s.node_set_complete = true;
    set_stage(s, counter, "parse edges", plan.edges.path);
    if (auto st = read_table(s, plan.edges, TableKind::Edges, sink, counter); !st) return fail(st.error());
  }

  set_stage(s, counter,
            s.method == JoinMethod::External ? "external sort/merge join + topology" : "build topology and indexes",
            std::nullopt);
  store::Provenance provenance;
  provenance.tool = "orbel-import 1.4.0";
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives a negative count, which would turn into a huge number when cast
  // to unsigned; it is stored as 0 instead.
  provenance.created_unix = now.count() > 0 ? static_cast<std::uint64_t>(now.count()) : 0;
  provenance.sources = source_file_records(plan.sources, s.options.spooled);
  provenance.policies = record_import_policies(plan, s.method);

  if (s.method == JoinMethod::External) {
    // Fed in merged order, so its runs are sorted as they come.
    ExternalSorter sorted(s.work_dir, fmt::format("nodes-sorted-{}", g_sorter_serial++), s.options.sort_buffer, false);
    // Three results are possible: an error, a restart with duplicate nodes to drop, or an empty
    // value that lets the join go on. Duplicates therefore cause a restart before any missing
    // endpoint is judged.
    auto restart = external_node_pass(s, sorted);
    if (!restart) return fail(restart.error());
    if (*restart) return RecordImportOutcome(std::move(**restart));
    if (s.endpoint_sorter)
      if (auto st = external_join(s, sorted); !st) return fail(st.error());
  } else if (s.endpoint_sorter) {
    if (auto st = hash_deferred(s); !st) return fail(st.error());
  }

  if (!s.edge_drop_list.empty()) {
    // The join lists edges in key order and may list one twice, once per missing end, so the list
    // is sorted and made unique: 9, 4, 9 becomes 4, 9. The node list in this restart is empty
    // because node drops have already returned above.
    std::sort(s.edge_drop_list.begin(), s.edge_drop_list.end());
    s.edge_drop_list.erase(std::unique(s.edge_drop_list.begin(), s.edge_drop_list.end()), s.edge_drop_list.end());
    return RecordImportRestart{{}, std::move(s.edge_drop_list)};
  }
  bool unresolved = false;
  // Last check before the indexes go into the build. It has to follow the drop check, since the
  // ends of dropped edges are not written by the join.
  for (std::size_t i = 0; i < s.src.size() && !unresolved; ++i)
    unresolved = s.src[i] == kUnresolved || s.dst[i] == kUnresolved;
  if (unresolved) return fail(core::CoreError::message("internal: unresolved endpoint after join"));

  ImportDiagnostics diagnostics = std::move(s.diagnostics);
  if (!diagnostics.lines.empty()) {
    // The diagnostics file has to be written and then hashed while the staging folder is still at
    // hand, as finish_dataset_build takes the builder away. With no diagnostic lines no file is
    // made, but the counts still go into the provenance.
    auto path = store::bundle_child_path(s.builder.staging, kDiagnosticsFile);
    if (!path) return fail(path.error());
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(core::CoreError::io_at(path->parent_path(), core::SystemError::from_code(ec.value())));
    if (auto st = store::write_file_synced(*path, diagnostics.lines); !st) return fail(st.error());
    if (auto st = store::hash_and_record_bundle_file(s.builder.staging, kDiagnosticsFile); !st)
      return fail(st.error());
  }
  provenance.repairs = diagnostics.counts;
  core::JobHandle job = import_job_handle(s.options);
  auto src = std::move(s.src);
  auto dst = std::move(s.dst);
  auto done = store::finish_dataset_build(std::move(s.builder), src, dst, std::move(provenance), s.options.budget, &job);
  if (!done) return fail(done.error());
  return RecordImportFinished{std::move(*done), std::move(diagnostics), s.spill_bytes};
}

// Fields keep the order of the table's columns, which is also how create_placeholder_node counts
// its null values.
store::EntitySchema schema_of(TablePlan const& table, store::IdType id_type, std::optional<std::string> label) {
  store::EntitySchema schema;
  schema.id_type = id_type;
  for (auto const& c : table.columns) schema.fields.push_back(store::FieldDef{c.name, c.type, c.nullable});
  schema.label_field = std::move(label);
  return schema;
}

}  // namespace

// Builds one attempt from scratch, with a new builder and empty endpoint lists. A restart outcome
// carries record numbers to leave out, the same kind of numbers that node_drops and edge_drops
// bring in.
RecordImportOutcome run_record_import(RecordImportPlan const& plan, std::filesystem::path const& destination,
                                      ImportOptions const& options, JoinMethod method,
                                      std::filesystem::path const& work_dir,
                                      std::set<std::uint64_t> const& node_drops,
                                      std::set<std::uint64_t> const& edge_drops, std::uint64_t expected_nodes,
                                      std::uint64_t expected_edges) {
  // Without an edge ID type the edge schema falls back to Utf8, and the flag after the schemas
  // tells the builder that the type was absent.
  auto builder = store::new_dataset_builder(
      destination, plan.name, plan.directed, schema_of(plan.nodes, plan.node_id_type, plan.label_field),
      schema_of(plan.edges, plan.edge_id_type.value_or(store::IdType::Utf8), std::nullopt), !plan.edge_id_type,
      // A batch of raw records and its converted cells are held at once.
      store::BuildCapacity{expected_nodes, expected_edges, options.budget, kRecordBatch,
                           sizeof(RawValue) + sizeof(store::PropValue)});
  if (!builder) return builder.error();
  // Must be set before the builder is moved into the attempt state below. commit_only_if_free
  // turns replacement off.
  builder->staging.may_replace = !options.commit_only_if_free;
  if (!plan.roles.empty())
    if (auto st = store::declare_edge_roles(*builder, plan.roles); !st) return st.error();
  // The values are matched to AttemptState's fields by position, so a field added or moved there
  // needs the same change here. The ID table is sized for the expected nodes only with the hash
  // join; the external join finds nodes through sorted runs, so it starts with a small one.
  AttemptState s{plan,
                 options,
                 method,
                 work_dir,
                 node_drops,
                 edge_drops,
                 std::move(*builder),
                 TextIdTable(method == JoinMethod::External ? 16 : expected_nodes),
                 std::nullopt,
                 std::nullopt,
                 {},
                 {},
                 {},
                 {},
                 {},
                 0,
                 false,
                 0};
  // Node records arrive in reading order, so this sorter really has to sort, unlike the ones above
  // that are fed in key order and get false. The hash join leaves node_sorter empty.
  if (method == JoinMethod::External)
    s.node_sorter.emplace(work_dir, fmt::format("nodes-{}", g_sorter_serial++), options.sort_buffer, true);
  // The expected count only saves reallocations; the lists may still grow past it.
  s.src.reserve(expected_edges);
  s.dst.reserve(expected_edges);
  return attempt(s);
}

}  // namespace orbel::import
