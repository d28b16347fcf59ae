/*
 * Computes graph layouts or reads stored ones on a job thread, then turns the positions into a
 * scene that travels back in a LayoutReady message. A computed layout is run, saved and only then
 * built into a scene, because building the scene moves the positions out of the result. Writes go
 * through bundle_writer_lock, which first takes an in-process turn for the lock file and then
 * borrows or acquires the writer lock itself. Two process-wide tables support this: one mutex per
 * lock file, and weak references to the locks taken for the window.
 */
#include "app/jobs/layout_jobs.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "core/log.hpp"
#include "core/try.hpp"
#include "gpu/layout_engines.hpp"
#include "layout/entry.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

constexpr std::string_view kTarget = "orbel_app::jobs";

// Moves the positions out of the slot, so the caller must have saved them or be done with them;
// the metadata and the hub list stay in place. Hub groups are added after the base scene is built,
// and only when the slot has a hub list.
core::Result<std::shared_ptr<render::Scene const>> scene_of(store::LayoutSlotData& slot, store::DatasetHandle dataset,
                                                            std::uint64_t scene_generation,
                                                            render::ProgressFn const& progress) {
  auto positions = std::make_shared<render::Positions const>(std::move(slot.positions));
  ORBEL_TRY(auto scene, render::build_scene(std::move(dataset), std::move(positions), scene_generation, progress));
  if (slot.hub) scene = render::with_hub_groups(std::move(scene), std::span<std::uint32_t const>(*slot.hub));
  return std::make_shared<render::Scene const>(std::move(scene));
}

// The GPU engines on this thread's own context, sharing the canvas's
// activity flag; none (a CPU run) when the context or the engines fail.
struct GpuEngines {
  std::optional<gpu::GpuThreadContext> thread;
  std::unique_ptr<gpu::GpuLayoutEngines> engines;
};
// A failure here is logged and never fails the job. The caller tests engines alone, because thread
// can be set while engines is null, namely when the context was made but the engines were not.
GpuEngines make_gpu_engines(LayoutJobRequest const& request) {
  GpuEngines out;
  if (!request.gpu) return out;
  auto thread = gpu::GpuThreadContext::make(*request.gpu);
  if (!thread) {
    core::log_info(kTarget, "layout on the CPU: {}", thread.error().display());
    return out;
  }
  out.thread.emplace(std::move(*thread));
  auto engines = gpu::new_gpu_layout_engines(*out.thread, kGpuLayoutMinNodes);
  if (!engines) {
    core::log_info(kTarget, "layout on the CPU: {}", engines.error().display());
    return out;
  }
  if (request.interacting) gpu::share_pause_flag(**engines, request.interacting);
  out.engines = std::move(*engines);
  return out;
}

// One mutex per lock file, for the process's lifetime (a few bundles).
std::shared_ptr<void> writer_turn(std::string const& key, bool wait) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> registry;
  std::shared_ptr<std::mutex> m;
  {
    // The registry guard covers only the lookup. Holding it during the wait below would make
    // writers of other bundles wait too.
    std::lock_guard guard(registry_mutex);
    auto& slot = registry[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    m = slot;
  }
  // The mutex is not recursive, so a thread that already holds this turn must not ask for it
  // again.
  if (wait) m->lock();
  else if (!m->try_lock()) return nullptr;
  // The deleter unlocks instead of deleting, and its captured copy of m keeps the mutex alive. A
  // std::mutex must be unlocked by the thread that locked it, so the last copy of the turn has to
  // be dropped on the thread that took it.
  return std::shared_ptr<void>(m.get(), [m](void*) { m->unlock(); });
}

// The window's own locks by lock file, for jobs whose `held` predates them.
std::mutex window_locks_mutex;
// The references are weak so that the table does not prolong a lock. Once its last owner lets go,
// the expired entry reads as null and the next writer acquires a lock of its own.
std::map<std::string, std::weak_ptr<store::WriterLock const>> window_locks;

std::shared_ptr<store::WriterLock const> window_lock(std::string const& key) {
  std::lock_guard guard(window_locks_mutex);
  auto it = window_locks.find(key);
  return it == window_locks.end() ? nullptr : it->second.lock();
}

}  // namespace

core::Result<BundleWrite> bundle_writer_lock(std::filesystem::path const& bundle,
                                             std::shared_ptr<store::WriterLock const> const& held, bool wait) {
  ORBEL_TRY(auto path, store::writer_lock_path(bundle));
  // The turn comes before any look at the locks, so a second job of this process queues here
  // instead of failing on the file lock.
  auto turn = writer_turn(path.string(), wait);
  if (!turn)
    return std::unexpected(core::CoreError::writer_busy(
        fmt::format("another job of this window is writing to {}; wait for it to finish", bundle.string())));
  // A held lock counts only when it belongs to this bundle's lock file; one for another bundle is
  // passed over.
  if (held && held->path() == path) return BundleWrite{std::move(turn), held};
  if (auto window = window_lock(path.string())) return BundleWrite{std::move(turn), std::move(window)};
  ORBEL_TRY(auto lock, store::acquire_writer_lock(bundle, "Orbel"));
  // Members are destroyed in reverse order, so a lock taken here is let go before the turn, and
  // the next job in the queue finds the lock file free.
  return BundleWrite{std::move(turn), std::make_shared<store::WriterLock const>(std::move(lock))};
}

std::optional<core::Result<std::shared_ptr<store::WriterLock const>>> take_window_lock(
    std::filesystem::path const& bundle, std::string_view holder) {
  using Taken = core::Result<std::shared_ptr<store::WriterLock const>>;
  auto path = store::writer_lock_path(bundle);
  if (!path) return Taken(std::unexpected(path.error()));
  auto turn = writer_turn(path->string(), false);
  // The outer none means only that a job of this program is writing; a failed path or a refused
  // lock comes back as an error inside the result.
  if (!turn) return std::nullopt;
  auto lock = store::acquire_writer_lock(bundle, holder);
  if (!lock) return Taken(std::unexpected(lock.error()));
  auto shared = std::make_shared<store::WriterLock const>(std::move(*lock));
  std::lock_guard guard(window_locks_mutex);
  // Registered while the turn is still held, so the next writer to get its turn already finds this
  // lock and borrows it.
  window_locks[path->string()] = shared;
  return Taken(std::move(shared));
}

std::function<core::Result<std::shared_ptr<void const>>()> bundle_writer_lock_fn(
    std::filesystem::path bundle, std::shared_ptr<store::WriterLock const> held) {
  // Nothing is locked until the function is called, and each call then waits for its turn, since
  // wait defaults to true. The captured held lock, if there is one, stays alive as long as the
  // function does.
  return [bundle = std::move(bundle), held = std::move(held)]() -> core::Result<std::shared_ptr<void const>> {
    ORBEL_TRY(auto write, bundle_writer_lock(bundle, held));
    return std::make_shared<BundleWrite const>(std::move(write));
  };
}

std::optional<std::uint64_t> slot_positions_hash(std::filesystem::path const& bundle, std::string_view slot) {
  // The name is checked before it becomes part of a path.
  if (!store::is_valid_slot_name(slot)) return std::nullopt;
  auto header = store::read_array_file_header(bundle / "derived" / "layout" / slot / "positions.f32");
  if (!header) return std::nullopt;
  return header->checksum;
}

core::Result<LayoutSave> save_layout_result(store::Dataset const& dataset, store::LayoutResult const& result,
                                            std::shared_ptr<std::atomic<std::uint64_t>> const& latest,
                                            std::uint64_t ticket, std::optional<std::uint64_t> hash_at_start,
                                            std::shared_ptr<store::WriterLock const> const& held) {
  ORBEL_TRY(auto write, bundle_writer_lock(dataset.root(), held));
  // Without a counter the run counts as current. With ticket 4 and a counter of 5, a newer action
  // exists and the run is superseded.
  bool const current = !latest || latest->load(std::memory_order_acquire) == ticket;
  if (current) {
    ORBEL_TRY_VOID(store::save_layout_slot(dataset, result));
    return LayoutSave::Activated;
  }
  // Two nones compare equal, so a slot that was missing at the start and still is gets saved. One
  // that was missing and now has a hash was written by another run, and is left alone.
  if (slot_positions_hash(dataset.root(), result.meta.slot) != hash_at_start) return LayoutSave::Skipped;
  // Saving also changes the active slot, so the previous choice is read before the save and put
  // back after it.
  auto const active = store::read_active_slot(dataset);
  ORBEL_TRY_VOID(store::save_layout_slot(dataset, result));
  if (active) ORBEL_TRY_VOID(store::set_active_slot(dataset, *active));
  return LayoutSave::Kept;
}

core::Result<std::optional<JobMsg>> layout_job_body(JobContext const& context, LayoutJobRequest const& request) {
  store::Dataset const& dataset = *request.dataset;
  // The run names its slot by the same rule, so the hash seen here is that
  // of the slot the run will write.
  std::string const slot = layout::default_slot_name(request.params);
  // Must be read before the run, so that a rewrite of the slot during the run shows as a different
  // hash.
  auto const hash_at_start = slot_positions_hash(dataset.root(), slot);

  GpuEngines gpu = make_gpu_engines(request);
  layout::LayoutHooks hooks;
  hooks.progress = &context.handle.progress;
  hooks.cancel = context.handle.cancel.get();
  hooks.gpu = gpu.engines.get();
  ORBEL_TRY(auto result, layout::run_layout(dataset, request.params, hooks));
  // The engines go before the context they were built on. Releasing both here frees the GPU before
  // the save, which may wait for its turn.
  gpu.engines.reset();
  gpu.thread.reset();
  // Has to precede the save, which looks up the current hash under this name.
  if (result.meta.slot.empty()) result.meta.slot = slot;

  core::set_progress_stage(context.handle.progress, "save checkpoint");
  // Not unwrapped with ORBEL_TRY, because a failed save must still reach the scene build below.
  auto saved = save_layout_result(dataset, result, request.latest, request.ticket, hash_at_start, request.held_lock);
  // A superseded run's result would be dropped by its generation anyway.
  if (saved && *saved != LayoutSave::Activated) return std::optional<JobMsg>();

  core::set_progress_stage(context.handle.progress, "build spatial index");
  auto outcome = std::make_shared<LayoutOutcome>();
  outcome->meta = result.meta;
  outcome->generation = request.generation;
  // The empty progress function means that this stage reports no fraction.
  ORBEL_TRY(outcome->scene, scene_of(result, request.dataset, request.scene_generation, {}));
  JobMsg ready(msg::LayoutReady{request.epoch, std::move(outcome)});
  if (!saved) {
    // A refused write (another writer holds the bundle, say) does not lose
    // the run: its positions are shown for this session, and the failure
    // says that they were not stored.
    context.sender.send(std::move(ready));
    return std::unexpected(core::CoreError::message(
        fmt::format("the positions are shown but could not be stored: {}", store::failure_words(saved.error()))));
  }
  return std::optional<JobMsg>(std::move(ready));
}

namespace {

core::Result<std::optional<JobMsg>> read_layout_slot(JobContext const& context, LoadLayoutRequest const& request) {
  auto const& cell = context.handle.progress;
  core::set_progress_stage(cell, fmt::format("read positions ({})", request.slot));
  ORBEL_TRY(auto slot, store::load_layout_slot(*request.dataset, request.slot));
  // The total of 1000 matches the scale of the reported fractions: 0.25 is stored as 250.
  core::set_progress_stage(cell, "build spatial index", 1000);
  auto outcome = std::make_shared<LayoutOutcome>();
  outcome->meta = slot.meta;
  outcome->generation = request.generation;
  ORBEL_TRY(outcome->scene, scene_of(slot, request.dataset, request.scene_generation,
                                     [&cell](float f) { core::set_progress_fraction(cell, f); }));
  core::set_progress_done(cell, 1000);
  return std::optional<JobMsg>(msg::LayoutReady{request.epoch, std::move(outcome)});
}

}  // namespace

core::Result<std::optional<JobMsg>> load_layout_body(JobContext const& context, LoadLayoutRequest const& request) {
  auto read = read_layout_slot(context, request);
  // A cancelled load returns without telling the window anything.
  if (read || read.error().is(core::CoreError::Kind::Cancelled)) return read;
  // The map would wait for these positions for ever: the window is told
  // why they cannot be shown, in the words of a damaged bundle.
  auto outcome = std::make_shared<LayoutOutcome>();
  outcome->generation = request.generation;
  outcome->failure = store::bundle_open_words(request.dataset->root(), read.error());
  context.sender.send(msg::LayoutReady{request.epoch, std::move(outcome)});
  // The return value carries the error, so that the job fails too; this is why the message went
  // through the sender.
  return read;
}

core::JobHandle start_layout_job_thread(JobList& list, std::string label, LayoutJobRequest request) {
  // Copies of the callable share this one immutable request instead of duplicating it.
  auto shared = std::make_shared<LayoutJobRequest const>(std::move(request));
  return start_job(list, std::move(label),
                   [shared](JobContext const& context) { return layout_job_body(context, *shared); });
}

core::JobHandle start_load_layout_job(JobList& list, LoadLayoutRequest request) {
  auto shared = std::make_shared<LoadLayoutRequest const>(std::move(request));
  return start_job(list, "load layout",
                   [shared](JobContext const& context) { return load_layout_body(context, *shared); });
}

}  // namespace orbel::app
