#include "app/state/app_state.hpp"
#include "app/kit/numbers.hpp"

#include <chrono>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "app/charts/chart_job.hpp"
#include "app/agent/bridge.hpp"
#include "app/jobs/dataset_jobs.hpp"
#include "app/jobs/render_jobs.hpp"
#include "app/render/launch.hpp"
#include "app/render/preview_worker.hpp"
#include "app/jobs/threads.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/labels.hpp"
#include "app/state/layers.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/saved_views.hpp"
#include "app/state/search.hpp"
#include "control/recorded_reads.hpp"
#include "app/shell/crash.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/update_check.hpp"
#include "app/state/layouts.hpp"
#include "app/state/open.hpp"
#include "core/log.hpp"
#include "render/edge_aggregate.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"
#include "script/parser.hpp"

namespace orbel::app {
namespace {

std::atomic<Epoch> g_epoch{0};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The packet builder: waits for requests, coalesces a burst to the newest,
// builds it, then lowers the in-flight counter by the number consumed. A
// request without a scene is the state's stop signal.
void packet_builder_main(std::shared_ptr<core::QueueReceiver<PacketJob>> requests, JobSender results,
                         std::shared_ptr<std::atomic<std::uint64_t>> in_flight, PacketBuildFn build) {
  for (;;) {
    auto job = requests->receive_for(std::chrono::hours(24));
    if (!job) continue;
    std::uint64_t consumed = 1;
    while (job->scene) {
      auto newer = requests->try_receive();
      if (!newer) break;
      job = std::move(newer);
      ++consumed;
    }
    if (!job->scene) return;
    bool sent = true;
    try {
      auto packet = std::make_shared<render::VisiblePacket const>(build(*job));
      sent = results.send(msg::PacketBuilt{job->epoch, std::move(packet)});
    } catch (...) {
      core::log_error(kStateTarget, "packet build failed; waiting for the next view");
    }
    in_flight->fetch_sub(consumed, std::memory_order_acq_rel);
    if (!sent) return;
  }
}

void apply_filter(AppState& state, msg::FilterEvaluated& f) {
  auto& ws = *state.workspace;
  if (f.generation != ws.filter_generation || !ws.dataset) return;
  if (f.failure) {
    ws.filter_failure.emplace(f.generation, std::move(*f.failure));
    return;
  }
  if (!f.masks) return;
  std::string text = fmt::format("filter shows {} of {}", format_grouped_u64(f.shown),
                                 format_count(ws.dataset->node_count(), "node", "nodes"));
  if (f.masks->edge_selection)
    text += fmt::format("; edge selection keeps {} of {}",
                        format_grouped_u64(analysis::bitset_count(*f.masks->edge_selection)),
                        format_count(ws.dataset->edge_count(), "edge", "edges"));
  if (f.masks->baseline)
    text += fmt::format("; baseline has {}", format_count(analysis::bitset_count(*f.masks->baseline), "edge", "edges"));
  push_notice(state, std::move(text), false);
  ws.display_filter = std::move(f.masks);
  ws.packet.reset();
  ws.packet_dirty = true;
  ws.node_columns_dirty = true;
}

// Hits of the search last run, each entered once; indices beyond the dataset
// are dropped.
void apply_search_hits(AppState& state, msg::SearchHits& h) {
  auto& ws = *state.workspace;
  if (!ws.dataset || h.query != ws.search_text) {
    request_labels(state);
    return;
  }
  std::uint64_t const nodes = ws.dataset->node_count();
  // A column's scan stops at the cap: a full list may have left matches out.
  if (h.hits.size() >= kSearchHitLimit) ws.search_capped = true;
  std::unordered_set<std::uint32_t> seen(ws.search_hits.begin(), ws.search_hits.end());
  bool added = false;
  for (std::uint32_t const v : h.hits) {
    if (v >= nodes || !seen.insert(v).second) continue;
    ws.search_hits.push_back(v);
    added = true;
  }
  if (added) ws.search_fields.push_back(std::move(h.column_name));
  ws.labels_dirty = true;
  request_labels(state);
}

void apply_imported(AppState& state, ImportOutcome const& outcome) {
  auto const& r = outcome.report;
  std::string text = fmt::format(
      "imported {}: {} / {}, {}{}{} in {:.1f}s", outcome.name, format_count(r.nodes, "node", "nodes"),
      format_count(r.edges, "edge", "edges"), r.directed ? "directed" : "undirected",
      r.self_loops ? ", " + format_count(r.self_loops, "self-loop", "self-loops") : std::string(),
      r.duplicate_edges ? ", " + format_count(r.duplicate_edges, "repeated edge", "repeated edges") : std::string(),
      r.seconds);
  push_notice(state, text, false);
  if (r.layout) push_notice(state, fmt::format("the file's positions are the layout \u201c{}\u201d", *r.layout), false);
  state.import_dialog = ui::ImportDialog{};
  state.show_import_dialog = false;
  state.import_summary = r;
  request_open_dataset(state, std::filesystem::path(r.dataset));
}

void apply_style(AppState& state, msg::StyleResolved& r) {
  auto& ws = *state.workspace;
  if (!r.outcome) return;
  if (!r.outcome->columns) {
    // The newest request failed: the columns shown stay, and nothing waits
    // for new ones.
    if (r.outcome->generation == ws.style_generation) ws.style_pending = false;
    return;
  }
  if (r.outcome->columns->revision != ws.style_generation) return;
  ws.style_columns = r.outcome->columns;
  ws.style_dirty = true;
  ws.node_columns_dirty = true;
  ws.packet_dirty = true;
  ws.style_pending = false;
  request_labels(state);
}

// A packet is kept only for the scene, style columns and display filter now
// shown; one that wants aggregated edges not yet counted starts their count.
void apply_packet(AppState& state, msg::PacketBuilt& p) {
  auto& ws = *state.workspace;
  if (!p.packet || !ws.scene || ws.scene->generation != p.packet->scene_generation || !ws.style_columns ||
      ws.style_columns->revision != p.packet->mapping_revision)
    return;
  std::uint64_t const filter_generation = ws.display_filter ? ws.display_filter->generation : 0;
  if (p.packet->masks_generation != filter_generation) return;
  auto const& stats = p.packet->stats;
  if (stats.agg_edges_pending &&
      render::request_edge_aggregate(*ws.scene, stats.agg_depth_wanted, ws.display_filter.get()))
    start_aggregate_edges_job(state.job_list, ws.epoch, ws.scene, ws.display_filter, stats.agg_depth_wanted);
  ws.packet_summary =
      PacketSummary{p.packet->zoom, p.packet->region, p.packet->node_ids.size(), p.packet->has_groups};
  ws.packet = std::move(p.packet);
  ws.packet_ready = true;
  if (ws.node_set) ws.labels_dirty = true;
  request_labels(state);
}

void apply_result_saved(AppState& state, msg::ResultSaved& r) {
  auto& ws = *state.workspace;
  if (ws.dataset) {
    auto const prints = result_fingerprints(ws.dataset->root(), std::nullopt, r.name);
    record_note(state.history, fmt::format("analysis `{}` completed · fingerprint {}", r.name,
                                           prints.empty() ? std::string("-") : prints.begin()->second));
    refresh_stored_results(ws);
  }
  push_notice(state, fmt::format("analysis `{}` completed", r.name), false);
  if (ws.dataset && state.pending_color_result == r.name) {
    state.pending_color_result.reset();
    ws.style.color.source = render::MappingSource::analysis(r.name);
    ws.style.color.scale = render::ScaleKind::Log;
    start_style_job(state);
  }
}

}  // namespace

Epoch next_workspace_epoch() { return g_epoch.fetch_add(1, std::memory_order_relaxed) + 1; }

gpu::GpuContext const* offline_gpu(AppState& state) {
  if (!state.gpu_layout) return nullptr;
  if (!state.gpu_offline_tried) {
    state.gpu_offline_tried = true;
    auto made = gpu::create_headless_gpu_context();
    if (made) state.gpu_offline.emplace(std::move(*made));
    else core::log_warn(kStateTarget, "renders share the window's GPU context: {}", made.error().display());
  }
  return state.gpu_offline ? &*state.gpu_offline : &*state.gpu_layout;
}

AppState::AppState(AppStateOptions options)
    : clock(std::move(options.clock)),
      job_list(JobSender()),
      packet_generation(std::make_shared<std::atomic<std::uint64_t>>(0)),
      interacting(std::make_shared<std::atomic<bool>>(false)),
      gpu_layout(std::move(options.gpu_layout)),
      memory_budget(std::make_shared<core::MemoryBudget>(core::default_memory_limit_bytes())),
      layout_latest(std::make_shared<std::atomic<std::uint64_t>>(0)),
      history(clock) {
  // A software renderer (Mesa's llvmpipe) runs the GPU layout on the CPU
  // many times slower than the CPU solver; it is used only when the user
  // switches it on.
  use_gpu_layout = !gpu_layout || gpu_layout->info().device_type != gpu::GpuDeviceType::Cpu;
  auto [tx, rx] = core::make_queue<JobMsg>();
  result_tx = tx;
  result_rx = std::move(rx);
  auto [ptx, prx] = core::make_queue<PacketJob>();
  packet_tx = ptx;
  PacketBuildFn build = options.build_packet ? std::move(options.build_packet) : [](PacketJob const& job) {
    return render::build_visible_packet(*job.scene, *job.style_columns, job.request);
  };
  auto requests = std::make_shared<core::QueueReceiver<PacketJob>>(std::move(prx));
  auto started = spawn_named_thread("packet-builder", [requests, tx = result_tx, counter = packet_generation,
                                                       build = std::move(build),
                                                       live = LiveThreads::enter(packet_builder_threads)]() mutable {
    // Let go of last, also when the builder ends by a fault: the other
    // captures are let go of first.
    auto const token = std::move(live);
    auto r = std::move(requests);
    auto t = std::move(tx);
    auto c = std::move(counter);
    auto b = std::move(build);
    packet_builder_main(std::move(r), std::move(t), std::move(c), std::move(b));
  });
  if (!started) throw ProgramFault("spawn packet-builder: " + started.error().display());
  job_list = JobList(result_tx);
  settle_not_before = clock->now();
  prefs = load_prefs();
  sample_channel_network = find_resource("ChannelNetwork.orbel", options.program).has_value();
  sample_night_sky = find_resource("NightSky.orbel", options.program).has_value();
  sample_social_media = find_resource("SocialMedia.orbel", options.program).has_value();
  acknowledgements_path = find_resource("Acknowledgements.html", options.program);
  resource_program = options.program;
}

AppState::~AppState() {
  if (map_awaited) map_awaited->latch->release();
  // Teardown in the order the state's parts depend on each other: the
  // channel ends first (so jobs still running see a closed channel), the
  // workspace after the GPU layout handles, the agent-facing parts last.
  packet_tx.send(PacketJob{});
  result_tx = JobSender();
  result_rx.close();
  result_rx = JobReceiver();
  // Running jobs are asked to stop and given a moment to end, so that none
  // is still working when the process's statics go.
  if (!end_jobs(job_list, std::chrono::seconds(5)))
    core::log_warn(kStateTarget, "a background job did not end within 5 s of the stop request");
  job_list = JobList(JobSender());
  // The builder ends at the stop request, or at its next send after a build
  // in progress.
  if (!packet_builder_threads->wait_for_none(std::chrono::seconds(10)))
    core::log_warn(kStateTarget, "the packet builder did not end within 10 s");
  // The preview workers render with the GPU; they end before it goes.
  for (auto& worker : render_tab.preview_workers) {
    if (worker && !end_preview_worker(*worker, std::chrono::seconds(10))) {
      core::log_warn(kStateTarget, "a render preview worker did not end within 10 s");
    }
    worker.reset();
  }
  gpu_offline.reset();
  gpu_layout.reset();
  workspace.reset();
  notices.clear();
  packet_tx = PacketSender();
  packet_generation.reset();
  interacting.reset();
  available_update.reset();
  charts = charts::ChartsState{};
  pending_color_result.reset();
  import_summary.reset();
  frame_times.clear();
  export_image_path.reset();
  export_image_origin.reset();
  script_queue.clear();
  deferred_records.clear();
  history_reset(history);
  pending_snapshot.reset();
  prefs = Prefs{};
  pending_edit_commands.clear();
  acknowledgements_path.reset();
  render_tab = render::RenderTabState{};
  agent_bridge.reset();
  held_writer_lock.reset();
}

void push_notice(AppState& state, std::string text, bool is_error) {
  if (is_error) core::log_message(core::LogLevel::Error, kStateTarget, text);
  state.notices.push_back(Notice{std::move(text), state.now(), is_error});
  if (state.notices.size() > kNoticeLimit) state.notices.erase(state.notices.begin());
}

void record_on_success(AppState& state, core::JobHandle const& job, script::ScriptCommand command) {
  if (!state.workspace) return;
  state.deferred_records.push_back({job, state.workspace->epoch, std::move(command)});
}

namespace {

// A job that reads as finished has sent its messages, so its command is
// recorded ahead of what the rest of this drain applies from it.
void record_finished_commands(AppState& state) {
  if (state.deferred_records.empty()) return;
  std::vector<AppState::DeferredRecord> waiting;
  for (auto& record : state.deferred_records) {
    std::uint8_t const s = core::progress_snapshot(record.job.progress).state;
    if (!core::progress_state_finished(s)) {
      waiting.push_back(std::move(record));
      continue;
    }
    if (s == core::kProgressSucceeded && state.workspace && state.workspace->epoch == record.epoch)
      record_commands(state.history, std::span(&record.command, 1));
  }
  state.deferred_records = std::move(waiting);
}

}  // namespace

namespace {

// The view's parts closed over the stored results as they are now
// (control/view_origins.hpp): a part keeps what its inputs were made from
// when it was made.
void close_origins(AppState& state) {
  if (state.workspace && state.workspace->dataset)
    control::close_view_origins(state.workspace->origins, *state.workspace->dataset);
}

// What the commands' jobs have read so far goes into the parts those
// commands made; a command whose jobs all ended has told everything.
void fold_pending_reads(AppState& state) {
  if (!state.workspace) return;
  Workspace& ws = *state.workspace;
  std::erase_if(ws.pending_reads, [&](Workspace::PendingReads const& p) {
    // Read before the fold: a job ended by then read nothing after it.
    bool const ended = std::ranges::all_of(p.jobs, [](core::JobHandle const& job) {
      return core::progress_state_finished(core::progress_snapshot(job.progress).state);
    });
    auto const read = p.log->tokens();
    for (auto const& part : p.parts) control::add_to_part(ws.origins, part, read);
    return ended;
  });
}

}  // namespace

bool poll_job_results(AppState& state) {
  // What the panels, the inspector and the canvas's keys noted since the
  // last frame is closed before any result that arrives can replace its inputs.
  close_origins(state);
  bool any = false;
  record_finished_commands(state);
  clear_ended_view_marks(state);
  while (auto m = state.result_rx.try_receive()) {
    any = true;
    if (auto epoch = m->epoch(); epoch && (!state.workspace || state.workspace->epoch != *epoch)) continue;
    std::visit(Overloaded{
                   [&](msg::Failed& f) { push_notice(state, std::move(f.text), true); },
                   [&](msg::Notice& n) { push_notice(state, std::move(n.text), false); },
                   [&](msg::PacketBuilt& p) { apply_packet(state, p); },
                   [&](msg::StyleResolved& r) { apply_style(state, r); },
                   [&](msg::ResultSaved& r) {
                     charts::forget_failed_charts(state);
                     forget_communities_over_time(state, r.name);
                     apply_result_saved(state, r);
                   },
                   [&](msg::ResultsChanged&) {
                     charts::forget_failed_charts(state);
                     forget_communities_over_time(state, std::nullopt);
                     refresh_stored_results(*state.workspace);
                   },
                   [&](msg::VersionsCompared& v) {
                     state.workspace->version_comparison = std::move(v.comparison);
                     start_filter_job(state);
                   },
                   [&](msg::GroupEdgesCounted& g) {
                     auto& ws = *state.workspace;
                     if (g.generation == ws.meta_edges_generation) ws.meta_edges = std::move(g.counts);
                   },
                   [&](msg::LabelsLoaded& l) {
                     // Every answered node leaves the pending set; only
                     // indices of this dataset are stored.
                     auto& ws = *state.workspace;
                     std::uint64_t const nodes = ws.dataset ? ws.dataset->node_count() : 0;
                     for (auto& [v, text] : l.labels) {
                       ws.label_requests.erase(v);
                       if (v < nodes) ws.labels[v] = std::move(text);
                     }
                   },
                   [&](msg::EdgeAggregatesReady&) { state.workspace->packet_dirty = true; },
                   [&](msg::ImportRejected& r) {
                     push_notice(state, "import rejected: " + r.text, true);
                     state.import_dialog.error =
                         "Import rejected: " + r.text +
                         "\n\nNothing was published; an existing dataset at the destination is unchanged. "
                         "Adjust the input or the error policies and import again.";
                     state.show_import_dialog = true;
                   },
                   [&](msg::FilterEvaluated& f) { apply_filter(state, f); },
                   [&](msg::DatasetOpened& d) {
                     if (!d.dataset) {
                       if (!d.refused.empty()) state.open_refusal = std::move(d.refused);
                       return;
                     }
                     state.open_refusal.reset();
                     render::reset_render_tab(state);
                     // An earlier open still waiting for its map waits no more.
                     if (state.map_awaited) state.map_awaited->latch->release();
                     state.map_awaited.reset();
                     auto const opened = d.dataset;
                     apply_dataset_opened(state, std::move(d.dataset));
                     if (!d.drawn) return;
                     if (state.workspace && state.workspace->dataset == opened)
                       state.map_awaited = AppState::MapAwaited{state.workspace->epoch, std::move(d.drawn)};
                     else
                       d.drawn->release();  // refused: no map of it will be drawn
                   },
                   [&](msg::ScenePrepared& p) {
                     if (p.scene) render::apply_scene_prepared(state, p.scene->scene, p.scene->generation);
                   },
                   [&](msg::RenderFinished& r) {
                     if (r.outcome) render::finish_render(state, r.outcome->output, r.outcome->summary);
                   },
                   [&](msg::PreviewRendered& p) {
                     if (p.frame) state.render_tab.incoming_frames.push_back(render::take_preview_frame(p.frame));
                   },
                   [&](msg::LayoutReady& l) {
                     if (l.outcome) apply_layout_ready(state, *l.outcome, start_style_job);
                   },
                   [&](msg::LayoutMissing&) { apply_layout_missing(state); },
                   [&](msg::Imported& i) {
                     if (i.outcome) apply_imported(state, *i.outcome);
                   },
                   [&](msg::SearchHits& h) { apply_search_hits(state, h); },
                   [&](msg::ShortestPathFound& p) { apply_shortest_path(state, p); },
                   [&](msg::SimilarNodesFound& f) { apply_similar_found(state, f); },
                   [&](msg::LinkCandidatesFound& f) { apply_links_suggested(state, f); },
                   [&](msg::SankeyReady& r) { apply_sankey_ready(state, r); },
                   [&](msg::ArrangementReady& r) { apply_arrangement_ready(state, r); },
                   [&](msg::CommunityMatrixReady& r) { apply_matrix_ready(state, r); },
                   [&](msg::CommunityProfileReady& r) { apply_profile_ready(state, r); },
                   [&](msg::CommunitiesOverTimeReady& r) { apply_communities_over_time_ready(state, r); },
                   [&](msg::MetaGraphReady& g) { apply_meta_graph_ready(state, g); },
                   [&](msg::RegionGridReady& g) { apply_region_grid_ready(state, g); },
                   [&](msg::ChartReady& c) { charts::apply_chart_ready(state, c); },
                   [&](msg::UpdateOutcome& u) { handle_update_result(state, std::move(u.outcome)); },
                   [](auto&) {},
               },
               m->payload);
  }
  // After the results: each was sent after its job read what it is made of.
  fold_pending_reads(state);
  // What the jobs read, and a result the view named before it was stored,
  // are closed as they arrive.
  close_origins(state);
  record_finished_commands(state);
  follow_embedding_run(state);
  prune_finished_jobs(state.job_list);
  return any;
}

namespace {

std::string script_error_words(std::string_view text, script::ScriptError const& error) {
  // The language counts bytes; a person counts lines and the characters
  // along one (a UTF-8 continuation byte is no character of its own).
  std::size_t const at = std::min<std::size_t>(error.position, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("line {}, column {}: {}", line, column, error.message);
}

}  // namespace

bool queue_script(AppState& state, std::string_view text) {
  auto commands = script::parse_script(text);
  if (!commands) {
    push_notice(state, "script: " + script_error_words(text, commands.error()), true);
    return false;
  }
  for (auto& command : *commands) state.script_queue.push_back(std::move(command));
  return true;
}

bool send_packet_request(AppState& state, PacketJob job) {
  state.packet_generation->fetch_add(1, std::memory_order_acq_rel);
  if (state.packet_tx.send(std::move(job))) return true;
  state.packet_generation->fetch_sub(1, std::memory_order_acq_rel);
  return false;
}

}  // namespace orbel::app
