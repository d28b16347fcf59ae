/*
 * Checks how a GPU context is created, described and shared between threads. A shared context
 * carries the limits, the memory budget, the error sink and the submission lock, while each thread
 * makes or adopts a thread context of its own before issuing GL calls. Buffers cross threads
 * through fences: the sender inserts one after its writes and the receiver takes the buffer over
 * with it before reading. The remaining tests follow GL errors into the sink and the log, and
 * check that surface configuration shuts out submitters.
 */
#include "gpu/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <latch>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/budget.hpp"
#include "gpu/buffer.hpp"
#include "gpu/fence.hpp"
#include "gpu/pass.hpp"
#include "gpu/texture.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

using testing::headless;
using testing::take_logs;

TEST(GpuContextHeadless, DescribesMesaSoftwareRenderer) {
  // Recording has to be on before the context is created, because the budget line is logged during
  // creation; taking the logs here drops what earlier tests left. The budget variable is cleared
  // too, as a value set in the environment would replace the computed one.
  testing::record_logs();
  take_logs();
  ::unsetenv("ORBEL_GPU_MEMORY_MB");
  auto ctx = create_headless_gpu_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
  GpuInfo const& info = ctx->info();
  EXPECT_EQ(info.backend, "Gl");
  EXPECT_EQ(info.device_type, GpuDeviceType::Cpu) << info.adapter_name;
  EXPECT_NE(info.adapter_name.find("llvmpipe"), std::string::npos) << info.adapter_name;
  EXPECT_NE(info.driver_info.find("GLSL"), std::string::npos) << info.driver_info;
  EXPECT_EQ(info.memory_budget.basis, "software renderer (a quarter of RAM)");
  EXPECT_TRUE(info.memory_budget.known);
  std::uint64_t const ram = core::physical_memory_bytes();
  // A memory size of 0 stands for unknown and is replaced by 8 GiB, which gives a budget of 2 GiB.
  // With 16 GiB of RAM the budget is 4 GiB.
  EXPECT_EQ(info.memory_budget.bytes, (ram == 0 ? 8ull << 30 : ram) / 4);
  ASSERT_GE(info.features.size(), 2u);
  EXPECT_EQ(info.features[0], "TIMESTAMP_QUERY");
  EXPECT_EQ(info.features[1], "FLOAT32_BLENDABLE");
  EXPECT_TRUE(info.timestamp_query);
  // llvmpipe's storage blocks are 128 MiB, below the 1 GiB cap.
  EXPECT_EQ(info.adapter_limits.max_storage_buffer_binding_size, 128u << 20);
  EXPECT_EQ(info.granted_limits.max_storage_buffer_binding_size, 128u << 20);
  EXPECT_EQ(info.granted_limits.max_buffer_size, 1ull << 31);
  EXPECT_EQ(info.granted_limits.max_bind_groups, 4u);
  EXPECT_GE(info.granted_limits.max_storage_buffers_per_shader_stage, 8u);
  EXPECT_LE(info.granted_limits.max_compute_invocations_per_workgroup, 256u);
  EXPECT_GE(info.granted_limits.max_compute_workgroups_per_dimension, 65535u);
  EXPECT_LE(info.granted_limits.max_texture_dimension_2d, 16384u);
  EXPECT_GE(info.granted_limits.min_storage_buffer_offset_alignment, 1u);

  auto logs = take_logs();
  // Creation may log other lines, so the budget line is found by its prefix and not by its
  // position.
  auto line = std::ranges::find_if(logs, [](auto const& l) { return l.message.starts_with("GPU memory budget: "); });
  ASSERT_NE(line, logs.end());
  EXPECT_EQ(line->target, "orbel_gpu::context");
  EXPECT_EQ(line->level, core::LogLevel::Info);
  EXPECT_EQ(line->message, "GPU memory budget: " + format_gpu_size(info.memory_budget.bytes) +
                               " (software renderer (a quarter of RAM))");
  EXPECT_FALSE(device_lost_message(*ctx).has_value());
}

TEST(GpuContextHeadless, SettingOverridesTheBudget) {
  ::setenv("ORBEL_GPU_MEMORY_MB", " +3072 ", 1);
  auto ctx = create_headless_gpu_context();
  ::unsetenv("ORBEL_GPU_MEMORY_MB");
  ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
  // The setting is in MiB: 3072 * 1048576 is 3221225472. The spaces and the plus sign around the
  // number are accepted, and the basis text names the setting instead of the renderer.
  EXPECT_EQ(ctx->info().memory_budget, (GpuMemoryBudget{3221225472ull, "set by ORBEL_GPU_MEMORY_MB", true}));
}

// Clears an 8x4 target to `colour` on the calling thread and reads it back.
std::vector<std::uint8_t> clear_and_read(GpuThreadContext const& tc, std::array<float, 4> colour) {
  TextureFormat const formats[] = {TextureFormat::Rgba8};
  auto target = OffscreenTarget::create(tc, 8, 4, formats, "clear");
  // Failure at this or a later step yields an empty vector, which the caller's check for 128 bytes
  // turns into a test failure.
  if (!target) return {};
  ColorLoad const loads[] = {colour};
  auto pass = RenderPass::begin(tc, *target, loads);
  // The pass is finished before the pixels are read, so the clear belongs to completed work.
  if (!pass || !pass->finish()) return {};
  auto pixels = read_back_texture(tc, *target);
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

TEST(GpuThreadContexts, TwoThreadsClearToTheirOwnColours) {
  GpuContext const* ctx = headless();
  ASSERT_NE(ctx, nullptr);
  // The latch holds both threads until each has its context current, so the clears cannot simply
  // run one after the other on a single live context.
  std::latch both_current(2);
  std::array<std::vector<std::uint8_t>, 2> seen;
  std::array<std::string, 2> failures;
  std::array<std::array<float, 4>, 2> const colours = {{{1, 0, 0, 1}, {0, 0, 1, 1}}};
  auto work = [&](int i) {
    auto tc = GpuThreadContext::make(*ctx);
    if (!tc) {
      failures[i] = tc.error().display();
      // A thread that fails still counts down; otherwise the other one would wait forever and the
      // joins below would hang.
      both_current.count_down();
      return;
    }
    // Both contexts live at once, each current on its own thread.
    both_current.arrive_and_wait();
    // Each thread writes only its own slot of the two arrays, and the main thread reads them after
    // both joins, so no lock is needed.
    seen[i] = clear_and_read(*tc, colours[i]);
  };
  std::thread a(work, 0);
  std::thread b(work, 1);
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(failures[i].empty()) << failures[i];
    ASSERT_EQ(seen[i].size(), 8u * 4u * 4u);
    // The channels are 0 or 1, so scaling by 255 is exact: red must read back as 255, 0, 0, 255.
    std::array<std::uint8_t, 4> const want = {static_cast<std::uint8_t>(colours[i][0] * 255), 0,
                                              static_cast<std::uint8_t>(colours[i][2] * 255), 255};
    for (std::size_t p = 0; p < seen[i].size(); p += 4)
      ASSERT_TRUE(std::equal(want.begin(), want.end(), seen[i].begin() + static_cast<std::ptrdiff_t>(p)))
          << "thread " << i << " pixel " << p / 4;
  }
  // Each thread's context was released at the end of its work.
  EXPECT_EQ(current_thread_context(), nullptr);
}

TEST(GpuThreadContexts, AdoptsAnOutsideContextAndSharesBuffersWithOtherThreads) {
  ASSERT_NE(headless(), nullptr);
  // What an application shell does: a context of its own on a display of its
  // own, current on its thread, handed to the layer.
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  ASSERT_NE(display, EGL_NO_DISPLAY);
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
  ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
  EGLint const attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext outside = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  ASSERT_NE(outside, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, outside));

  {
    // The inner scope destroys the thread context and the shared context before the checks at the
    // end, which ask whether the shell's context survived them.
    auto ctx = create_gpu_context({display, outside});
    ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
    // Creation leaves the shell's context current.
    EXPECT_EQ(eglGetCurrentContext(), outside);

    auto ui = GpuThreadContext::adopt(*ctx);
    ASSERT_TRUE(ui.has_value()) << ui.error().display();
    EXPECT_TRUE(ui->adopted());
    EXPECT_EQ(ui->egl_context(), outside);
    EXPECT_EQ(eglGetCurrentContext(), outside);

    std::vector<std::uint32_t> const values = {7, 11, 13, 17, 19};
    auto buffer = Buffer::create_from<std::uint32_t>(*ui, BufferUsage::Storage, values, "shared");
    ASSERT_TRUE(buffer.has_value()) << buffer.error().display();
    auto back = Buffer::create_zeroed(*ui, BufferUsage::Storage, values.size() * 4, "answer");
    ASSERT_TRUE(back.has_value());
    // Inserted after both buffers are created, so one fence covers the upload and the zero fill
    // that the worker depends on.
    Fence sent = Fence::insert(*ui);

    std::vector<std::uint32_t> read_on_worker;
    std::string failure;
    std::optional<Fence> returned;
    std::thread worker([&] {
      auto tc = GpuThreadContext::make(*ctx);
      if (!tc) {
        failure = tc.error().display();
        return;
      }
      EXPECT_NE(tc->egl_context(), outside);
      // Both buffers are taken over before the worker's first use of either, since its context has
      // to wait for the other context's commands.
      buffer->take_over(*tc, sent);
      back->take_over(*tc, sent);
      auto r = read_back_as<std::uint32_t>(*tc, *buffer, values.size());
      if (!r) {
        failure = r.error().display();
        return;
      }
      // Byte offset 4 skips the first value, so 16 bytes carry 11, 13, 17 and 19 into the start of
      // the answer. Its fifth word is not written and keeps the zero from creation.
      read_on_worker = *r;
      // Answer through a second buffer, copied on this thread's context.
      if (auto ok = copy_buffer(*tc, *buffer, 4, *back, 0, 16); !ok) failure = ok.error().display();
      // The fence goes in after the copy so that waiting on it covers the answer. If the worker
      // returns early the optional stays empty, and the main thread checks it before use.
      returned.emplace(Fence::insert(*tc));
    });
    // The join also orders the plain variables the worker wrote; the fence covers only the GPU
    // side.
    worker.join();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(read_on_worker, values);
    ASSERT_TRUE(returned.has_value());
    back->take_over(*ui, *returned);
    buffer->take_over(*ui, *returned);
    auto answer = read_back_as<std::uint32_t>(*ui, *back, values.size());
    ASSERT_TRUE(answer.has_value()) << answer.error().display();
    EXPECT_EQ(*answer, (std::vector<std::uint32_t>{11, 13, 17, 19, 0}));
  }
  // The adopted context is still the shell's: current and alive.
  EXPECT_EQ(eglGetCurrentContext(), outside);
  EGLint id = -1;
  // The query succeeds only for a live context, so it shows that destroying the layer's objects
  // did not destroy this one.
  EXPECT_TRUE(eglQueryContext(display, outside, EGL_CONTEXT_CLIENT_TYPE, &id));
  EXPECT_EQ(id, EGL_OPENGL_API);
  // EGL defers destroying a context that is still current, so it is released first.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  EXPECT_TRUE(eglDestroyContext(display, outside));
}

TEST(GpuThreadContexts, AdoptionNeedsAnOutsideContext) {
  GpuContext const* ctx = headless();
  ASSERT_NE(ctx, nullptr);
  // The headless context was not built from an outside one, so there is nothing to adopt; the
  // refusal must also leave no context current on this thread.
  auto tc = GpuThreadContext::adopt(*ctx);
  ASSERT_FALSE(tc.has_value());
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST(GpuContextErrors, GlErrorsReachTheSinkAndOnlySixteenAreKept) {
  testing::record_logs();
  // A context of its own, so that its sink starts empty.
  auto ctx = create_headless_gpu_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
  auto tc = GpuThreadContext::make(*ctx);
  ASSERT_TRUE(tc.has_value()) << tc.error().display();
  take_logs();
  // A name that was never generated cannot be bound in the core profile.
  glBindBuffer(GL_ARRAY_BUFFER, 987654321u);
  // Read straight after the GL call, so the error has to reach the sink before that call returns.
  EXPECT_EQ(ctx->sink().error_count(), 1u);
  ASSERT_EQ(ctx->sink().errors().size(), 1u);
  EXPECT_NE(ctx->sink().errors()[0].find("GL_INVALID_OPERATION"), std::string::npos) << ctx->sink().errors()[0];
  for (int i = 0; i < 16; ++i) glBindBuffer(GL_ARRAY_BUFFER, 987654321u);
  EXPECT_EQ(ctx->sink().error_count(), 17u);
  // One error from before the loop and 16 from it make 17. The count keeps going while the list of
  // texts stops at 16, and each error is still logged.
  EXPECT_EQ(ctx->sink().errors().size(), 16u);
  auto logs = take_logs();
  auto errors = std::ranges::count_if(logs, [](auto const& l) {
    return l.level == core::LogLevel::Error && l.target == "orbel_gpu::context" && l.message.starts_with("GPU error: ");
  });
  EXPECT_EQ(errors, 17);
  // An error is never a loss.
  EXPECT_FALSE(device_lost_message(*ctx).has_value());
}

TEST(GpuContextErrors, SurfaceConfigurationExcludesSubmitters) {
  GpuContext const* ctx = headless();
  ASSERT_NE(ctx, nullptr);
  bool ran = false;
  // Both flags start at the opposite of the expected outcome, so a callback or thread that never
  // ran cannot pass the test.
  bool shared_free = true;
  configure_surface(*ctx, [&] {
    ran = true;
    // The attempt needs a second thread, because trying a shared mutex that the calling thread
    // already holds is undefined. Joining inside the callback keeps the attempt within the time
    // the lock is held.
    std::thread other([&] {
      std::shared_lock lock(ctx->submission_lock(), std::try_to_lock);
      shared_free = lock.owns_lock();
    });
    other.join();
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(shared_free);
  // Configuration must release the lock when it returns, or submitters would stay shut out.
  std::shared_lock lock(ctx->submission_lock(), std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
}  // namespace orbel::gpu
