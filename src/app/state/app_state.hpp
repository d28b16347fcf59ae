#pragma once
// The desktop program's one central state, owned by the UI thread for the
// whole run. Background threads see only the channel ends and the few shared
// cells handed to them (the packet counter, the interaction flag, the budget).
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/registry.hpp"
#include "app/charts/charts_state.hpp"
#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "app/render/render_tab_state.hpp"
#include "app/state/clock.hpp"
#include "app/state/history.hpp"
#include "app/state/labels.hpp"
#include "app/state/layer_records.hpp"
#include "app/state/prefs.hpp"
#include "app/state/records.hpp"
#include "app/tour/tour_state.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "app/ui/side_tabs/result_view.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/reads.hpp"
#include "gpu/context.hpp"
#include "import/import_report.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/packet.hpp"
#include "render/scene.hpp"
#include "app/views/matrix.hpp"
#include "control/view_origins.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "script/command.hpp"
#include "store/layout/params.hpp"
#include "store/writer_lock.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {
class FileDialogs;
}
namespace orbel::app::agent {
struct AgentBridge;
}

namespace orbel::app {

struct SharedSimilarityIndex;
namespace questions {
struct PresetShelf;
}

inline constexpr std::string_view kStateTarget = "orbel_app::state";

struct Notice {
  std::string text;
  AppClock::time_point time;
  bool is_error = false;
};
inline constexpr std::size_t kNoticeLimit = 8;
// How long the newest notice stays on the status bar.
inline constexpr AppClock::duration kNoticeShownFor = std::chrono::seconds(12);

// A request for a visible packet, answered by the packet-builder thread.
struct PacketJob {
  Epoch epoch = 0;
  std::shared_ptr<render::Scene const> scene;
  std::shared_ptr<render::StyleMapping const> style_columns;
  render::PacketRequest request;
};
using PacketSender = core::QueueSender<PacketJob>;

// The summary of the last uploaded packet that the band rule compares with.
struct PacketSummary {
  double zoom = 1;
  std::array<float, 4> region{};  // x0, y0, x1, y1
  std::uint64_t node_count = 0;
  bool overview = false;
};

// The open dataset and everything about its current view.
struct Workspace {
  Epoch epoch = 0;
  std::shared_ptr<store::Dataset const> dataset;
  render::Style style;
  render::EdgeView edge_view_edit, edge_view;
  std::vector<render::Predicate> predicates_edit, predicates;
  std::shared_ptr<render::DisplayMasks const> display_filter;
  std::uint64_t filter_generation = 0;
  // Why the filters of that generation could not be evaluated (a field the
  // dataset does not have): the display stays as it was until they change.
  std::optional<std::pair<std::uint64_t, std::string>> filter_failure;
  std::shared_ptr<render::EdgeActivityHistogram const> time_histogram;
  std::shared_ptr<analysis::BitSet const> node_set;
  std::uint64_t node_set_count = 0;  // members of node_set
  std::vector<NodeSetStep> node_set_steps;
  std::uint64_t node_set_revision = 0;
  std::vector<MetaNode> layers;
  std::shared_ptr<GroupEdgeCounts const> meta_edges;
  std::uint64_t meta_edges_generation = 0;
  std::string search_edit, search_text;
  std::vector<std::uint32_t> search_hits;
  // A search stopped at its cap somewhere: more matches exist than the hits.
  bool search_capped = false;
  std::vector<std::string> search_fields;
  // What the user's node set, marks, search, colour domain and category
  // colours were made from, folded over every command carried out.
  control::ViewOrigins origins;
  // What the jobs a command started read while they run goes into the parts
  // of `origins` the command's own reads went into, until the jobs end.
  struct PendingReads {
    std::shared_ptr<core::ReadLog> log;
    std::vector<std::string> parts;
    std::vector<core::JobHandle> jobs;
  };
  std::vector<PendingReads> pending_reads;
  std::optional<Focus> focus;
  std::shared_ptr<PathOverlay const> focus_overlay;  // the last shortest-path answer
  std::optional<Selection> selection;
  std::uint64_t neighbour_page = 0;
  std::string path_target_text;  // the inspector's shortest-path target, kept across selections
  std::shared_ptr<VersionComparison const> version_comparison;
  std::optional<std::string> layout_slot, pending_slot;
  // Why the positions asked for last cannot be shown, in words; the canvas
  // shows them in place of the loading bar until another layout is asked for.
  std::optional<std::string> map_failure;
  std::vector<store::LayoutMeta> layout_slots;
  std::optional<store::LayoutMeta> layout_meta;
  store::LayoutParams layout_request;  // edited by the layout controls
  std::vector<LayoutCacheEntry> layout_cache;  // newest first, at most 2
  std::uint64_t layout_generation = 0;
  std::uint64_t layout_request_seq = 0;
  std::map<std::string, std::string> session_fingerprints;
  std::shared_ptr<render::Scene const> scene;
  std::shared_ptr<render::StyleMapping const> style_columns;
  std::uint64_t style_generation = 0;
  std::optional<render::Camera> style_camera;
  std::shared_ptr<std::vector<float> const> degrees;
  std::shared_ptr<render::VisiblePacket const> packet;
  std::optional<PacketSummary> packet_summary;
  std::map<std::uint32_t, std::optional<std::string>> labels;
  std::unordered_set<std::uint32_t> label_requests;  // asked for, answer not yet applied
  LabelScan label_scan;  // the label refresh's progress through its sources
  std::vector<std::string> stored_results;
  render::Camera camera;
  bool fit_on_layout = true;
  bool camera_fitted = false;
  // The camera a layout's arrival fitted and the canvas it was fitted to,
  // while nothing has moved the camera since.
  struct AutoFit {
    render::Camera camera;
    std::array<float, 2> canvas_size{};
    std::array<float, 2> controls_corner{};
  };
  std::optional<AutoFit> auto_fit;
  bool packet_dirty = false;
  bool style_pending = false;
  bool auto_layout_pending = false;
  bool labels_dirty = false;
  bool positions_changed = false;
  bool style_dirty = false;
  bool node_columns_dirty = false;
  bool packet_ready = false;
  // Derived views: arrangement, similar nodes, link suggestions, Sankey flows,
  // community matrix; each job's handle clears its mark if it ends without a result.
  std::optional<std::string> arrangement_key, arrangement_pending;
  std::shared_ptr<Arrangement const> arrangement;
  std::optional<core::JobHandle> arrangement_job;
  bool similar_pending = false;
  std::optional<std::pair<std::string, std::shared_ptr<SharedSimilarityIndex>>> similarity_index;  // dataset_id
  std::shared_ptr<SimilarNodes const> similar;
  std::shared_ptr<LinkCandidates const> link_suggestions;
  std::optional<core::JobHandle> similar_job;
  // The FastRP run a question started because it needed the embedding, and
  // the commands that ask the question again once the run has stored it.
  std::optional<core::JobHandle> embedding_job;
  std::vector<script::ScriptCommand> after_embedding;
  std::optional<std::string> sankey_pending;
  std::shared_ptr<SankeyData const> sankey;
  std::optional<core::JobHandle> sankey_job;
  bool matrix_pending = false;
  std::uint8_t communities_view = 0;
  std::shared_ptr<CommunityMatrix const> community_matrix;
  std::optional<core::JobHandle> matrix_job;
  // The community profile shown (kept while a newer one is computed), the
  // page of its member list and the job in flight. Every request raises the
  // generation and cancels the job it supersedes; a result of another
  // generation is dropped.
  std::shared_ptr<CommunityProfile const> profile;
  std::uint64_t profile_page = 0;
  bool profile_pending = false;
  std::optional<core::JobHandle> profile_job;
  std::uint64_t profile_generation = 0;
  // Communities over time: the record, the job in flight, and the failure of
  // the last run, kept (and no new run started) until the stored results change.
  std::shared_ptr<CommunitiesOverTime const> alluvial;
  bool alluvial_pending = false;
  std::optional<core::JobHandle> alluvial_job;
  std::optional<std::string> alluvial_failure;

  // Community and meta-node layers: the results held and the keys of the
  // jobs in flight, the textures and hubs made from them, node-set counts.
  std::optional<std::string> meta_graph_key, meta_graph_pending;
  std::shared_ptr<MetaGraph const> meta_graph_result;
  std::optional<std::string> regions_key, regions_pending;
  std::shared_ptr<RegionGrid const> regions_result;
  std::optional<RegionTextures> region_textures;
  std::optional<BundleCache> bundle_cache;
  std::optional<NodeSetRanks> node_set_ranks;
  bool show_communities = false, show_arrangement = false;  // views that also ask for the meta-graph

  // Search: the property search of the query last run, cancelled when a new
  // search replaces it.
  std::optional<core::JobHandle> search_job;

  // The inspector's Neighbours direction (0 outgoing, 1 incoming; a change
  // goes back to the first page) and the Statistics tab's result views.
  std::uint8_t neighbour_direction = 0;
  ui::ResultViews result_views;
};

// A new epoch for every workspace built in the process.
Epoch next_workspace_epoch();

// Builds a visible packet; replaceable so that tests can count or fail builds.
using PacketBuildFn = std::function<render::VisiblePacket(PacketJob const&)>;

struct AppStateOptions {
  ClockHandle clock = steady_clock_handle();
  std::optional<gpu::GpuContext> gpu_layout;
  PacketBuildFn build_packet;  // build_visible_packet when empty
  // The program whose folder is searched for resources; the running one
  // when none.
  std::optional<std::filesystem::path> program;
};

// A lasso in progress: how it will change the node set (fixed when the drag
// starts) and its outline in screen points, in drawing order.
struct ActiveLasso {
  NodeSetStep::Op op = NodeSetStep::Op::Replace;
  std::vector<std::array<float, 2>> points;
};

class AppState {
 public:
  explicit AppState(AppStateOptions options);
  ~AppState();
  AppState(AppState const&) = delete;
  AppState& operator=(AppState const&) = delete;

  ClockHandle clock;
  AppClock::time_point now() const { return clock->now(); }

  // Dataset and view.
  std::optional<Workspace> workspace;

  // Threads, channels and jobs.
  JobSender result_tx;
  JobReceiver result_rx;
  JobList job_list;
  PacketSender packet_tx;
  // The packet builder's thread, until it has let go of everything it held;
  // the state waits for it before it goes, so that the thread never outlives
  // what it uses (at the program's end, the process's own statics).
  std::shared_ptr<LiveThreads> packet_builder_threads = std::make_shared<LiveThreads>();
  std::shared_ptr<std::atomic<std::uint64_t>> packet_generation;
  std::shared_ptr<std::atomic<bool>> interacting;
  std::optional<gpu::GpuContext> gpu_layout;
  // Layouts may use `gpu_layout`; off from the start when that is a
  // software renderer.
  bool use_gpu_layout = true;
  // Stills, videos and previews render on a GPU context of their own,
  // outside the window's share group (see `offline_gpu`); made at the first
  // render, none when there is no GPU at all.
  std::optional<gpu::GpuContext> gpu_offline;
  bool gpu_offline_tried = false;
  std::shared_ptr<core::MemoryBudget> memory_budget;
  // The newest layout action (start or show) of the state; a layout job
  // whose ticket is older is superseded.
  std::shared_ptr<std::atomic<std::uint64_t>> layout_latest;
  // The open bundle's writer lock when the window holds one; jobs borrow it.
  std::shared_ptr<store::WriterLock const> held_writer_lock;

  // History, session and commands.
  History history;
  std::optional<PendingSnapshot> pending_snapshot;
  // Raised each time a dataset opens; the File menu's graph export shares it
  // and is the one that reads and lowers it.
  bool export_flag = false;
  AppClock::time_point settle_not_before;
  std::deque<script::ScriptCommand> script_queue;
  // Open runs of the queue still to idle before its next command ("wait n"
  // adds n - 1): a count, so a long wait takes no memory.
  std::uint64_t script_wait_frames = 0;
  std::vector<Notice> notices;
  // Commands that enter the session only once their job has succeeded: one
  // that failed (another writer holds the bundle, a file cannot be written)
  // took no effect, and a replay must not run it.
  struct DeferredRecord {
    core::JobHandle job;
    Epoch epoch = 0;
    script::ScriptCommand command;
  };
  std::vector<DeferredRecord> deferred_records;

  // Preferences and resources.
  Prefs prefs;
  // The last trouble with the preferences file the person was told of.
  std::string prefs_trouble_told;
  bool sample_channel_network = false;
  bool sample_night_sky = false;
  bool sample_social_media = false;
  std::optional<std::filesystem::path> acknowledgements_path;
  // The program beside which resources are searched; none: the running one.
  std::optional<std::filesystem::path> resource_program;

  // Canvas and display.
  std::array<float, 2> canvas_size{1.0f, 1.0f};
  std::array<float, 2> window_size{1.0f, 1.0f};
  std::array<float, 2> canvas_offset{0.0f, 0.0f};
  // The canvas's bottom-right corner the canvas controls take, with their
  // margin (pixels wide and high; zero while they are hidden): a fit keeps
  // the map out of it.
  std::array<float, 2> canvas_controls_corner{0.0f, 0.0f};
  float pixels_per_point = 1.0f;

  // Render workspace; the loop reads its request slots and playback.
  render::RenderTabState render_tab;
  bool render_mode = false;
  bool render_mode_when_ready = false;

  // Shell fields.
  // A window draws the map (the desktop, not a state on its own): an open's
  // job then lasts until the new map is first on the screen.
  bool draws_map = false;
  // The open whose map the window has not drawn yet: its workspace and the
  // latch its job waits on.
  struct MapAwaited {
    Epoch epoch = 0;
    std::shared_ptr<MapDrawnLatch> latch;
  };
  std::optional<MapAwaited> map_awaited;
  std::deque<float> frame_times;  // milliseconds, the newest 240
  std::vector<std::uint8_t> pending_edit_commands;
  bool quit_requested = false;
  // The question asked in the window when a quit comes while jobs run (the
  // window goes on drawing while it waits): the labels of the jobs running
  // when it was asked. Its Quit button sets quit_confirmed.
  bool show_quit_question = false;
  std::vector<std::string> quit_question_jobs;
  bool quit_confirmed = false;
  // Set by the top bar while a press on it may move the window.
  bool window_move_enabled = false;
  std::optional<std::filesystem::path> export_image_path;
  std::optional<analysis::RequestOrigin> export_image_origin;  // none: the user's own request
  std::vector<std::filesystem::path> dropped_files;
  // Set by the canvas keys that go to the search box; the box takes it every frame.
  bool focus_search_requested = false;
  bool show_keyboard_shortcuts = false;  // the Keyboard shortcuts window is shown
  // Open flags of the other floating windows of the main window.
  bool show_about = false, show_questions = false, show_agent_access = false, show_session_history = false;
  bool show_compare_window = false;  // "Version comparison"
  // Menu commands queued by other parts of the program for the next frame.
  std::vector<std::uint8_t> pending_commands;
  // The recent list was cleared; the Open recent submenu rereads it.
  bool recent_changed = false;
  // Extra left margin of the top bar, in points.
  float left_inset = 0.0f;
  // Files are being dragged over the window (the window system may never say so).
  bool files_hovered = false;
  // The desktop's file chooser; none: every dialog reports that none is available.
  std::shared_ptr<ui::FileDialogs> file_dialogs;
  // The one dialog of `file_dialogs` that may be open, and what its answer
  // is for.
  ui::PendingDialog file_dialog;
  // The bottom panel's tab: 0 the node table, 1 the timeline.
  std::uint8_t bottom_tab = 0;
  // The product tour and the welcome sheet's answer for this run.
  tour::TourState tour;
  // The welcome sheet's picture, made once when the sheet is first shown.
  std::optional<GuiTexture> hero_texture;
  // Why the folder last asked to open is not open, in words; the welcome
  // screen shows it until another opening is asked for.
  std::optional<std::string> open_refusal;
  // The welcome sheet's sample stills by bundle name, made on first use;
  // none where the picture is missing or could not be made.
  std::map<std::string, std::optional<GuiTexture>, std::less<>> sample_stills;

  // Update check.
  std::optional<viewmodel::Release> available_update;
  bool update_prompt_pending = false;
  bool update_check_announce = false;
  bool update_check_running = false;

  // Charts and derived views.
  charts::ChartsState charts = charts::new_charts_state();
  bool show_charts = false;  // the charts panel is shown
  // The analysis views' pickers: communities shown by the matrix view
  // (4 to 80), and the arrangement's style (0 hive, 1 BioFabric).
  std::uint64_t matrix_communities = 30;
  std::uint8_t arrange_style = 0;
  // The community matrix's order per colouring and count, and the member
  // matrix's texture.
  views::MatrixOrderCache matrix_order;
  std::optional<views::MemberTexture> member_texture;
  std::string flow_attribute;  // the property the Sankey flows are counted for
  bool show_alluvial = false;  // the Sankey flows view
  bool show_profile = false;   // the community profile view
  std::optional<std::string> pending_color_result;
  // The report of the last finished import, shown by the import window.
  std::optional<import::ImportReport> import_summary;
  // The "Import graph" window: its open flag, and its choices, previews and
  // error line.
  bool show_import_dialog = false;
  ui::ImportDialog import_dialog;

  // Lens view.
  std::uint8_t lens_kind = 0;
  std::optional<std::uint32_t> lens_count;
  std::optional<std::array<float, 2>> lens_at;
  float lens_radius = 140.0f;
  float lens_factor = 3.0f;

  // Questions window: the presets' typed values by (card key, parameter
  // name), kept while the program runs, and the preset list it last read.
  // A card's key is its preset's id unless an earlier card has that id
  // (questions::preset_card_keys).
  std::map<std::pair<std::string, std::string>, std::string> preset_values;
  std::shared_ptr<questions::PresetShelf> preset_shelf;

  // Community layers: makes the GUI textures of the region images (the
  // window fills it on its GL thread; none: regions draw no images).
  GuiTextureMaker make_gui_texture;
  // The longest side a GUI texture may have (the window sets the GPU's).
  std::uint32_t gui_texture_limit = 16384;
  // Makes the render preview workers' renderer on their own threads; empty:
  // the offline GPU renderer on `offline_gpu`.
  PreviewRendererFactory preview_renderer;

  // The node-set card's meta-node name, kept while it is typed.
  std::string meta_node_name;

  // The lasso being drawn on the canvas, if any.
  std::optional<ActiveLasso> active_lasso;
  // Agent access; none until the window registers it. Torn down last, after
  // the workspace, so queued agent callers are answered once the dataset is gone.
  std::unique_ptr<agent::AgentBridge> agent_bridge;
};

// The GPU context that stills, videos and previews render on: a headless
// one of its own display and share group, made at the first call, so that
// nothing a render job creates, resizes or frees is shared with the window's
// drawing (the window keeps drawing while jobs render on their threads). The
// window's own context when no headless display opens; none without a GPU.
gpu::GpuContext const* offline_gpu(AppState& state);

// Appends a notice (the newest 8 are kept); an error is also logged once at
// error level under "orbel_app::state".
void push_notice(AppState& state, std::string text, bool is_error);

// Drains the job channel without blocking and applies every message, drops
// messages of a replaced workspace, then prunes finished jobs. True when at
// least one message arrived.
bool poll_job_results(AppState& state);

// Records `command` in the session once `job` has succeeded on the open
// workspace; a failed or cancelled job records nothing.
void record_on_success(AppState& state, core::JobHandle const& job, script::ScriptCommand command);

// Parses a whole script and queues its commands at the back; on a parse
// error pushes "script: {}" and queues nothing.
bool queue_script(AppState& state, std::string_view text);

// Sends a packet request (raising the in-flight counter); false when the
// builder has ended.
bool send_packet_request(AppState& state, PacketJob job);

}  // namespace orbel::app
