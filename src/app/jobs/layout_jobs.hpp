#pragma once
// The layout jobs: "layout: {}" computes a layout and stores it as a slot of
// the bundle, "load layout" reads a stored slot; both build the scene of the
// positions and send `LayoutReady` with the generation their starter gave
// them, so that the UI thread can drop the result of a superseded request.
//
// Several layout jobs may run at once. Under the bundle's writer lock a job
// compares its ticket with the state's newest layout action: only a current
// job makes its slot the active one, so the next open shows what was shown
// last. A superseded job still saves its slot (it can be shown later), unless
// the slot's positions changed since the job started: then an older run would
// overwrite a newer one, and it saves nothing.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/jobs/job_list.hpp"
#include "gpu/context.hpp"
#include "render/scene.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/params.hpp"
#include "store/layout/slots.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app {

// The payload of `LayoutReady`: the slot's metadata (none for positions that
// are no slot), the scene built for them, and the request's generation.
struct LayoutOutcome {
  std::optional<store::LayoutMeta> meta;
  std::shared_ptr<render::Scene const> scene;
  std::uint64_t generation = 0;
  // No scene: why the stored positions cannot be shown, in words.
  std::optional<std::string> failure;
};

// The right to write into an open bundle: the bundle's writer lock (the one
// the window already holds for that bundle when `held` is it, borrowed and
// never released here; otherwise a new one taken for "Orbel") and this
// process's turn among its own writers of that bundle, which the file lock
// alone cannot give (a second flock in one process fails as busy).
struct BundleWrite {
  std::shared_ptr<void> turn;
  std::shared_ptr<store::WriterLock const> lock;
};

// Job threads wait for their turn; the UI thread passes `wait` false and
// fails at once when one of the program's own jobs is writing. A lock held
// by another program fails with the lock's "writer busy" message.
core::Result<BundleWrite> bundle_writer_lock(std::filesystem::path const& bundle,
                                             std::shared_ptr<store::WriterLock const> const& held, bool wait = true);

// Takes the bundle's writer lock for the window itself under `holder`, in
// the turn of the program's own writers: none while one of its jobs is
// writing (try again later). While the returned lock lives, every job of the
// program borrows it for that bundle, also one started before it was taken.
std::optional<core::Result<std::shared_ptr<store::WriterLock const>>> take_window_lock(
    std::filesystem::path const& bundle, std::string_view holder);

// The same as a deferred call, for jobs that take the lock for one write and
// hold the returned value until it is done.
std::function<core::Result<std::shared_ptr<void const>>()> bundle_writer_lock_fn(
    std::filesystem::path bundle, std::shared_ptr<store::WriterLock const> held);

// The payload hash of a slot's positions file (its header, not re-read);
// none when the slot name is invalid or the file's header cannot be read.
std::optional<std::uint64_t> slot_positions_hash(std::filesystem::path const& bundle, std::string_view slot);

// How a finished layout run was stored.
enum class LayoutSave : std::uint8_t {
  Activated,  // saved and made the active slot
  Kept,       // superseded: saved, the active slot unchanged
  Skipped,    // superseded and its slot rewritten since the run began: nothing written
};

// Stores a finished run under the bundle's writer lock. `current` tells
// whether the run is still the newest layout action (checked under the lock
// when given as a ticket pair); `hash_at_start` is the slot's positions hash
// when the run began.
core::Result<LayoutSave> save_layout_result(store::Dataset const& dataset, store::LayoutResult const& result,
                                            std::shared_ptr<std::atomic<std::uint64_t>> const& latest,
                                            std::uint64_t ticket, std::optional<std::uint64_t> hash_at_start,
                                            std::shared_ptr<store::WriterLock const> const& held);

// The GPU engines decline graphs below this many nodes.
inline constexpr std::size_t kGpuLayoutMinNodes = 20'000;

struct LayoutJobRequest {
  Epoch epoch = 0;
  store::LayoutParams params;
  store::DatasetHandle dataset;
  std::optional<gpu::GpuContext> gpu;  // none: lay out on the CPU
  std::shared_ptr<std::atomic<bool>> interacting;
  std::uint64_t scene_generation = 0;
  std::uint64_t generation = 0;
  // The state's newest layout action and this job's place among them.
  std::shared_ptr<std::atomic<std::uint64_t>> latest;
  std::uint64_t ticket = 0;
  std::shared_ptr<store::WriterLock const> held_lock;
};

struct LoadLayoutRequest {
  Epoch epoch = 0;
  std::string slot;
  store::DatasetHandle dataset;
  std::uint64_t scene_generation = 0;
  std::uint64_t generation = 0;
};

// The bodies, run on a job thread (tests call them directly).
core::Result<std::optional<JobMsg>> layout_job_body(JobContext const& context, LayoutJobRequest const& request);
core::Result<std::optional<JobMsg>> load_layout_body(JobContext const& context, LoadLayoutRequest const& request);

core::JobHandle start_layout_job_thread(JobList& list, std::string label, LayoutJobRequest request);
core::JobHandle start_load_layout_job(JobList& list, LoadLayoutRequest request);

}  // namespace orbel::app
