#include "app/shell/update_check.hpp"
#include "app/shell/app.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fmt/format.h>

#include "app/jobs/threads.hpp"
#include "app/shell/app_log.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/diagnostics.hpp"
#include "app/shell/fatal.hpp"
#include "app/shell/frame_rules.hpp"
#include "app/shell/glass_pass.hpp"
#include "app/shell/image_export.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/question_hold.hpp"
#include "app/shell/panels.hpp"
#include "app/shell/version.hpp"
#include "app/shell/window_system.hpp"
#include "app/state/open.hpp"
#include "app/state/render_mode.hpp"
#include "app/state/layers.hpp"
#include "app/state/state_dump.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/layouts.hpp"
#include "app/state/script_queue.hpp"
#include "app/state/view_diff.hpp"
#include "app/theme/glass.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/shell/wake.hpp"
#include "core/log.hpp"
#include "core/png_writer.hpp"
#include "core/stop_signals.hpp"
#include "core/unicode_space.hpp"
#include "gpu/context.hpp"
#include "gpu/texture.hpp"
#include "render/canvas.hpp"
#include "app/jobs/job_list.hpp"

namespace orbel::app {
namespace {

// Set by SIGTERM, SIGHUP or SIGINT: the window quits as on a confirmed quit,
// without asking (nobody may be there to answer, and the question would
// hold the loop).
std::atomic<bool> quit_by_signal{false};

bool quit_by_signal_requested(int) {
  quit_by_signal.store(true);
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);  // wakes the loop; before the loop starts the flag alone counts
  return true;
}

constexpr std::string_view kTarget = "orbel_app";
constexpr std::size_t kFrameTimesKept = 240;

// Edit command codes the menu queues.
constexpr std::uint8_t kEditCut = 18, kEditCopy = 19, kEditPaste = 20, kEditSelectAll = 21;

// The open workspace's map has all it draws: positions, style and the
// visible edges, uploaded.
bool map_ready(AppState const& state) {
  if (!state.workspace) return false;
  Workspace const& ws = *state.workspace;
  return ws.scene && ws.style_columns && ws.packet && !ws.packet_ready;
}

// The map on screen is the whole drawing of the current state: nothing is on
// its way to it (an opening layout, a style, a packet) and nothing on it
// moves (a packet fading in). An image taken then is the same however long
// the frames before it took.
bool map_settled(AppState const& state, render::CanvasRenderer const& canvas, bool packet_on_its_way) {
  if (!map_ready(state) || packet_on_its_way) return false;
  Workspace const& ws = *state.workspace;
  return !ws.style_pending && !ws.auto_layout_pending && !ws.packet_dirty &&
         ws.style_columns->scene_generation == ws.scene->generation && !canvas.cross_fading();
}

std::vector<SurfaceFormat> offered_formats() {
  EGLDisplay const display = eglGetCurrentDisplay();
  EGLContext const context = eglGetCurrentContext();
  EGLint config_id = 0;
  if (display == EGL_NO_DISPLAY || !eglQueryContext(display, context, EGL_CONFIG_ID, &config_id)) return {};
  EGLint const attrs[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) return {};
  EGLint r = 0, g = 0, b = 0, a = 0;
  eglGetConfigAttrib(display, config, EGL_RED_SIZE, &r);
  eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &g);
  eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &b);
  eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &a);
  char const* ext = eglQueryString(display, EGL_EXTENSIONS);
  bool const srgb = ext && std::strstr(ext, "EGL_KHR_gl_colorspace");
  return formats_of_config(r, g, b, a, srgb);
}

SDL_HitTestResult hit_test(SDL_Window*, SDL_Point const*, void* data) {
  auto* app = static_cast<App*>(data);
  AppState* state = app->state();
  return window_hit_test(state && state->window_move_enabled);
}

// What a frame's panels may have drawn before the same frame changed it: a
// panel drawn early (the status bar, the inspector) shows the change only in
// the next frame, which nothing else may ask for.
struct FrameMarks {
  std::size_t notices = 0;
  AppClock::time_point newest_notice{};
  std::size_t jobs = 0;
  Epoch epoch = 0;
  std::optional<Selection> selection;
  std::size_t undo = 0;
  std::size_t redo = 0;
  bool operator==(FrameMarks const&) const = default;
};

FrameMarks frame_marks(AppState const& state) {
  FrameMarks m;
  m.notices = state.notices.size();
  if (!state.notices.empty()) m.newest_notice = state.notices.back().time;
  m.jobs = state.job_list.jobs().size();
  if (state.workspace) {
    m.epoch = state.workspace->epoch;
    m.selection = state.workspace->selection;
  }
  m.undo = state.history.undo.size();
  m.redo = state.history.redo.size();
  return m;
}

}  // namespace

SDL_HitTestResult window_hit_test(bool window_move_enabled) {
  return window_move_enabled ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

struct Graphics {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  std::optional<gpu::GpuContext> gpu;
  std::optional<gpu::GpuThreadContext> thread;
  ImGuiContext* gui = nullptr;
  bool gui_backends = false;
  std::unique_ptr<render::CanvasRenderer> canvas;
  SurfaceConfig config;
  // Every frame is drawn here and blitted to the window when presented, so
  // the same pixels serve the screenshot and a hidden window.
  std::optional<gpu::OffscreenTarget> frame;
  // Absent when the frame cannot be copied from: panels are then opaque.
  std::optional<GlassPass> glass;
  // A copy of the last map drawn, before the blur and the panels: a frame
  // that changes only the panels (a pointer moving, a tooltip, a fade)
  // copies it instead of drawing every edge again, which takes seconds for
  // a large map on a software renderer.
  std::optional<gpu::OffscreenTarget> map;
  std::optional<MapKey> map_key;  // none: the copy is stale

  ~Graphics() {
    glass.reset();
    canvas.reset();
    map.reset();
    frame.reset();
    if (gui) {
      ImGui::SetCurrentContext(gui);
      if (gui_backends) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
      }
      ImGui::DestroyContext(gui);
    }
    thread.reset();
    gpu.reset();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
  }
};

namespace {

void copy_frame(GLuint from, GLuint to, std::uint32_t width, std::uint32_t height) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0, static_cast<GLint>(width),
                    static_cast<GLint>(height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The map copy's target at the frame's size; false when it cannot be made
// (every frame then draws the map).
bool keep_map(Graphics& g, std::uint32_t width, std::uint32_t height) {
  if (g.map && g.map->width() == width && g.map->height() == height) return true;
  g.map.reset();
  gpu::TextureFormat const formats[] = {gpu::TextureFormat::Rgba8};
  auto target = gpu::OffscreenTarget::create(*g.thread, width, height, formats, "map-copy");
  if (!target) return false;
  g.map.emplace(std::move(*target));
  return true;
}

}  // namespace

App::App(AppOptions options)
    : clock_(options.clock),
      services_(options.services),
      options_(std::move(options)),
      start_path_(options_.start_path),
      screenshot_path_(options_.screenshot_path) {
  auto const start = clock_->now();
  if (screenshot_path_)
    screenshot_not_before_ =
        start + std::chrono::duration_cast<AppClock::duration>(std::chrono::duration<double>(options_.screenshot_after));
  last_frame_at_ = gui_clock_at_ = clock_->now();
  user_event_ = SDL_RegisterEvents(1);
}

App::~App() {
  // Job threads that outlive the loop wake nobody.
  if (state_) state_->result_rx.set_on_send({});
  // The window and GPU objects go first, then the state.
  gfx_.reset();
  state_.reset();
}

SDL_Window* App::window() const { return gfx_ ? gfx_->window : nullptr; }
ImGuiContext* App::gui_context() const { return gfx_ ? gfx_->gui : nullptr; }
gpu::GpuContext const* App::gpu() const { return gfx_ && gfx_->gpu ? &*gfx_->gpu : nullptr; }
SurfaceConfig const* App::surface_config() const { return gfx_ ? &gfx_->config : nullptr; }

void App::post_user_event(UserEventKind kind) const {
  SDL_Event e{};
  e.type = user_event_;
  e.user.code = static_cast<Sint32>(kind);
  SDL_PushEvent(&e);
}

void App::on_resumed() {
  if (resumed_) return;
  resumed_ = true;
  auto g = std::make_unique<Graphics>();

  std::optional<MonitorInfo> monitor;
  SDL_DisplayMode mode;
  char const* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0 && SDL_GetDesktopDisplayMode(0, &mode) == 0)
    monitor = MonitorInfo{static_cast<double>(mode.w), static_cast<double>(mode.h), 1.0};
  LogicalSize const size = default_window_size(monitor);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  g->window = SDL_CreateWindow("Orbel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               static_cast<int>(size.width), static_cast<int>(size.height),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!g->window) show_fatal_error("Orbel could not open its window", SDL_GetError());
  set_window_class(g->window);
  if (services_.file_dialogs) services_.file_dialogs->set_parent_window(x11_window_id(g->window));
  if (services_.brand_mark_rgba) {
    auto pixels = services_.brand_mark_rgba(256);
    if (pixels.size() == 256u * 256u * 4u) {
      SDL_Surface* icon =
          SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), 256, 256, 32, 256 * 4, SDL_PIXELFORMAT_RGBA32);
      if (icon) {
        SDL_SetWindowIcon(g->window, icon);
        SDL_FreeSurface(icon);
      }
    }
  }

  g->gl = SDL_GL_CreateContext(g->window);
  if (!g->gl || SDL_GL_MakeCurrent(g->window, g->gl) != 0)
    show_fatal_gpu_error("Orbel could not draw in its window", SDL_GetError());
  gpu::GpuInstance instance{eglGetCurrentDisplay(), eglGetCurrentContext()};
  auto ctx = gpu::create_gpu_context(instance, eglGetCurrentSurface(EGL_DRAW));
  if (!ctx) show_fatal_gpu_error("Orbel could not start the GPU", ctx.error().display());
  g->gpu = std::move(*ctx);
  auto thread = gpu::GpuThreadContext::adopt(*g->gpu);
  if (!thread) show_fatal_gpu_error("Orbel could not draw in its window", thread.error().display());
  g->thread.emplace(std::move(*thread));
  gpu::install_gpu_error_handler(*g->gpu);
  core::log_info(kTarget, "adapter: {} ({})", g->gpu->info().adapter_name, g->gpu->info().backend);
  record_gpu_info(g->gpu->info());

  auto const formats = offered_formats();
  auto const format = choose_surface_format(formats);
  if (!format) show_fatal_gpu_error("Orbel could not draw in its window", "the window offers no 8-bit RGBA format");
  core::log_info(kTarget, "surface format {} (offered {})", surface_format_name(*format), format_list_text(formats));
  g->config.format = *format;
  g->config.copy_from = options_.copy_from;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(g->window, &dw, &dh);
  if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  gfx_ = std::move(g);
  configure_surface(static_cast<std::uint32_t>(std::max(dw, 1)), static_cast<std::uint32_t>(std::max(dh, 1)));

  gfx_->gui = ImGui::CreateContext();
  ImGui::SetCurrentContext(gfx_->gui);
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
  // Tab moves the focus between controls and Space or Return activates the
  // focused one.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  if (services_.install_theme) services_.install_theme();
  ImGui_ImplSDL2_InitForOpenGL(gfx_->window, gfx_->gl);
  ImGui_ImplOpenGL3_Init("#version 430");
  gfx_->gui_backends = true;
  SDL_SetWindowHitTest(gfx_->window, hit_test, this);
  if (!options_.keep_hidden) SDL_ShowWindow(gfx_->window);

  auto canvas = render::CanvasRenderer::create(*gfx_->thread, gpu::TextureFormat::Rgba8);
  if (!canvas) show_fatal_gpu_error("Orbel could not start the GPU", canvas.error().display());
  gfx_->canvas = std::move(*canvas);
  if (gfx_->config.copy_from) {
    auto glass = GlassPass::create(*gfx_->thread, gpu::TextureFormat::Rgba8,
                                   {gfx_->config.width, gfx_->config.height});
    // Without the blur the panels are opaque; the program runs on.
    if (glass) gfx_->glass.emplace(std::move(*glass));
    else core::log_warn(kTarget, "no glass: {}", glass.error().display());
  }
  theme::set_glass_texture(gfx_->glass ? std::optional<ImTextureID>(gfx_->glass->gui_texture()) : std::nullopt);
  auto clock = clock_;
  gfx_->canvas->set_clock([clock] { return clock->now(); });

  AppStateOptions state_options;
  state_options.clock = clock_;
  state_options.gpu_layout = *gfx_->gpu;
  state_options.program = options_.program;
  state_ = std::make_unique<AppState>(std::move(state_options));
  state_->file_dialogs = services_.file_dialogs;
  state_->draws_map = true;
  // Whatever a job, the packet builder or the label worker sends changes what
  // the window shows once applied; the loop may be asleep without a deadline
  // (nothing it knows of is running), so every message wakes it.
  // One wake-up event at a time: a burst of messages must not fill the
  // event queue, where the window system's input would then be dropped.
  state_->result_rx.set_on_send([wake_type = user_event_, pending = result_wake_pending_] {
    if (pending->exchange(true, std::memory_order_acq_rel)) return;
    SDL_Event e{};
    e.type = wake_type;
    e.user.code = static_cast<Sint32>(UserEventKind::JobResult);
    SDL_PushEvent(&e);
  });
  // File dialogs are asked on a thread of their own so that the window keeps
  // drawing while one is open; the loop may be asleep without a deadline
  // when the answer comes, so the answer wakes it.
  state_->file_dialog.ask_off_loop([wake_type = user_event_] {
    SDL_Event e{};
    e.type = wake_type;
    e.user.code = static_cast<Sint32>(UserEventKind::DialogAnswer);
    SDL_PushEvent(&e);
  });
  state_->make_gui_texture = gl_texture_maker(*gfx_->thread);
  state_->gui_texture_limit = gfx_->thread->info().granted_limits.max_texture_dimension_2d;
  update_on_launch(*state_);
  if (services_.register_agent_access) {
    auto wake_type = user_event_;
    services_.register_agent_access(*state_, [wake_type] {
      SDL_Event e{};
      e.type = wake_type;
      e.user.code = static_cast<Sint32>(UserEventKind::AgentCall);
      SDL_PushEvent(&e);
    });
  }
  if (auto path = std::exchange(start_path_, std::nullopt); path) {
    if (services_.open_path) services_.open_path(*state_, std::filesystem::path(*path));
    else open_start_path(*state_, std::filesystem::path(*path));
  }
  // A script given at start-up runs on the opened dataset once it is drawn.
  if (options_.script) {
    if (core::is_valid_utf8(*options_.script)) (void)queue_script(*state_, *options_.script);
    else core::log_warn(kTarget, "ORBEL_SCRIPT is not valid UTF-8; no script is run");
  }
}

void App::configure_surface(std::uint32_t width, std::uint32_t height) {
  if (!gfx_) return;
  gfx_->config.width = std::max<std::uint32_t>(width, 1);
  gfx_->config.height = std::max<std::uint32_t>(height, 1);
  gpu::configure_surface(*gfx_->gpu, [&] {
    glViewport(0, 0, static_cast<GLsizei>(gfx_->config.width), static_cast<GLsizei>(gfx_->config.height));
  });
}

void App::handle_event(SDL_Event const& event) {
  if (event.type == user_event_) {
    auto const kind = static_cast<UserEventKind>(event.user.code);
    if (kind == UserEventKind::Accessibility) {
      // No accessibility adapter exists for this toolkit; the event is
      // handled as one would be, by drawing again.
      if (gfx_) request_redraw();
    } else if (kind == UserEventKind::AgentCall && state_ && services_.service_agent_calls) {
      if (services_.service_agent_calls(*state_) && gfx_) request_redraw();
    }
    return;
  }
  if (!gfx_) return;
  ImGui::SetCurrentContext(gfx_->gui);
  switch (event.type) {
    case SDL_KEYDOWN:
      // Ctrl+Q quits whatever has the focus (a text field, a floating
      // window, the welcome sheet) and whatever the window shows; the
      // toolkit never sees it.
      if (event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & KMOD_CTRL) != 0 &&
          (event.key.keysym.mod & (KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0) {
        if (state_) state_->quit_requested = true;
        return;
      }
      [[fallthrough]];
    case SDL_KEYUP:
      if (event.key.keysym.scancode < 0 || event.key.keysym.scancode >= SDL_NUM_SCANCODES) return;
      [[fallthrough]];
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_TEXTINPUT:
      input_queue_.push_back(event);
      input_frames_ = 2;
      request_redraw();
      return;
    case SDL_WINDOWEVENT:
      // The pointer coming in or going out, in order with its motions.
      if (event.window.event == SDL_WINDOWEVENT_ENTER || event.window.event == SDL_WINDOWEVENT_LEAVE) {
        input_queue_.push_back(event);
        input_frames_ = 2;
        request_redraw();
        return;
      }
      break;
    default:
      break;
  }
  ImGui_ImplSDL2_ProcessEvent(&event);
  switch (event.type) {
    case SDL_DROPFILE:
      if (state_ && event.drop.file) state_->dropped_files.emplace_back(event.drop.file);
      if (event.drop.file) SDL_free(event.drop.file);
      request_redraw();
      break;
    case SDL_QUIT:
      if (quit_by_signal.load()) {
        exit_requested_ = true;
      } else {
        ask_to_quit();
      }
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          configure_surface(static_cast<std::uint32_t>(std::max(event.window.data1, 0)),
                            static_cast<std::uint32_t>(std::max(event.window.data2, 0)));
          request_redraw();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          ask_to_quit();
          break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
          occluded_ = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_EXPOSED:
          occluded_ = false;
          request_redraw();
          break;
        default:
          request_redraw();
          break;
      }
      break;
    default:
      break;
  }
}

void App::ask_to_quit() {
  if (!state_) {
    exit_requested_ = true;
    return;
  }
  std::vector<std::string> running = collect_job_status(state_->job_list);
  if (running.empty()) {
    exit_requested_ = true;
    return;
  }
  state_->quit_question_jobs = std::move(running);
  state_->show_quit_question = true;
  state_->quit_confirmed = false;
  request_redraw();
}

bool App::busy_job() const { return state_ && any_job_running(state_->job_list); }

void App::about_to_wait() {
  if (!gfx_ || !state_) return;
  AppState& state = *state_;
  bool const exit_before = exit_requested_;
  if (std::exchange(state.quit_requested, false)) ask_to_quit();
  // The quit question was answered Quit, or what it asked about has ended
  // while it waited: the person asked to quit, and nothing is lost now.
  if (state.show_quit_question && (std::exchange(state.quit_confirmed, false) || !any_job_running(state.job_list)))
    exit_requested_ = true;
  if (!state.show_quit_question) state.quit_confirmed = false;
  if (exit_requested_ && !exit_before) return;
  for (auto& text : gfx_->gpu->sink().take_errors()) push_notice(state, "GPU: " + text, true);
  if (auto lost = gfx_->gpu->sink().lost()) {
    report_gpu_failure(state, *lost, options_.program);
    exit_requested_ = true;
    return;
  }
  // Cleared before the drain: a message sent after it wakes the loop again.
  result_wake_pending_->store(false, std::memory_order_release);
  bool const changed = poll_job_results(state);
  if (changed) request_redraw();
  // Trouble with the preferences file (it could not be read, or the folder
  // cannot be written) is told once, when it first happens.
  if (auto trouble = prefs_trouble(); trouble && *trouble != state.prefs_trouble_told) {
    push_notice(state, *trouble, true);
    state.prefs_trouble_told = std::move(*trouble);
    request_redraw();
  }
  // The answer of a file dialog goes to what asked for it, outside any frame.
  if (ui::apply_dialog_answer(state)) request_redraw();
  // Queued script commands: at most one per wake-up, right after the job
  // results it may depend on have been applied.
  if (run_next_queued_action(state)) request_redraw();
  if (services_.service_agent_calls && services_.service_agent_calls(state)) request_redraw();
  if (services_.service_agent_gpu_requests)
    services_.service_agent_gpu_requests(state, *gfx_->gpu, *gfx_->canvas, gfx_->config.format);
  apply_render_mode_when_ready(state);
  auto const now = clock_->now();
  end_interaction(state, now);
  if (restyle_for_viewport(state, now)) start_style_job(state);

  BusyReasons busy;
  busy.job_unfinished = busy_job();
  busy.screenshot_pending = screenshot_path_.has_value();
  busy.render_request = render::render_request_pending(state.render_tab);
  busy.animation = state.render_tab.play_start.has_value();
  busy.agent_activity = services_.agent_activity && services_.agent_activity(state);
  busy.script_queued = state.workspace && (!state.script_queue.empty() || state.script_wait_frames > 0);
  busy.export_pending = state.export_image_path.has_value();
  bool const settling = settle_view(state);
  auto const decision = decide_wake(busy, occluded_, now - last_frame_at_, settling);
  wake_at_ = decision.wake_after ? std::optional(now + std::chrono::duration_cast<AppClock::duration>(*decision.wake_after))
                                 : std::nullopt;
  if (decision.redraw) request_redraw();
  // A frame a panel asked for at a later time (a sheet due after a delay).
  if (repaint_at_) {
    if (now >= *repaint_at_) {
      repaint_at_.reset();
      request_redraw();
    } else if (!wake_at_ || *repaint_at_ < *wake_at_) {
      wake_at_ = *repaint_at_;
    }
  }
  // The newest notice leaves the status bar after a while; the loop wakes
  // then even when nothing else is due, and a frame begun before the end
  // may still have shown it.
  if (!state.notices.empty()) {
    auto const ends = state.notices.back().time + kNoticeShownFor;
    if (now < ends) {
      if (!wake_at_ || ends < *wake_at_) wake_at_ = ends;
    } else if (frame_began_at_ < ends) {
      request_redraw();
    }
  }
}

bool App::screenshot_due(bool started_job) const {
  // A packet still being built would be drawn only in a later frame. A
  // queued script runs first, unless no dataset is open for it to run on,
  // and so does an image export waiting for the map to settle.
  if (!(screenshot_path_ && clock_->now() >= screenshot_not_before_ && !jobs_busy_at_drain_ && !busy_job() &&
        packets_at_drain_ == 0 && state_ &&
        ((state_->script_queue.empty() && state_->script_wait_frames == 0) || !state_->workspace) &&
        !state_->export_image_path &&
        state_->packet_generation->load(std::memory_order_acquire) == 0))
    return false;
  // An open dataset whose view is not drawn yet (its layout, style or first
  // fit still on the way) is waited for, for a bounded time, so that a
  // failed layout still gets its screenshot.
  // The same bound holds for a panel that starts its job again and again.
  constexpr auto kViewWait = std::chrono::seconds(20);
  if (clock_->now() >= screenshot_not_before_ + kViewWait) return true;
  return !started_job && (!state_->workspace || capture_view_snapshot(*state_).has_value());
}

void App::apply_edit_commands() {
  ImGuiIO& io = ImGui::GetIO();
  for (auto key : edit_keys_down_) io.KeysDown[key] = false;
  if (!edit_keys_down_.empty()) io.KeyCtrl = (SDL_GetModState() & KMOD_CTRL) != 0;
  edit_keys_down_.clear();
  for (std::uint8_t code : std::exchange(state_->pending_edit_commands, {})) {
    SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    switch (code) {
      case kEditCut: key = SDL_SCANCODE_X; break;
      case kEditCopy: key = SDL_SCANCODE_C; break;
      case kEditPaste:
        if (SDL_HasClipboardText()) key = SDL_SCANCODE_V;
        break;
      case kEditSelectAll: key = SDL_SCANCODE_A; break;
      default: break;
    }
    if (key == SDL_SCANCODE_UNKNOWN) continue;
    io.KeysDown[key] = true;
    io.KeyCtrl = true;
    edit_keys_down_.push_back(key);
  }
}

namespace {

int button_index(std::uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

}  // namespace

void App::feed_input() {
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit reads the buttons and keys once a frame: a press and its
  // release that both arrived during one slow frame would cancel out. A
  // frame therefore takes the queued events in order only up to a second
  // change of one button or key, which waits for the next frame (so a press
  // is seen down for at least one frame), and the pointer stays where a
  // button changed for the rest of that frame. The back end polls the
  // pointer from the window system, which does not see events posted into
  // the queue; the events are authoritative. A drag's motions and its
  // release that arrived during one slow frame take two frames too: the
  // motions with the button still down, so that the drag moves as far as
  // the pointer did, then the release.
  bool button_changed = false;
  bool dragged = false;
  std::vector<SDL_Scancode> keys_changed;
  auto const set_mods = [&io](std::uint16_t mods) {
    io.KeyCtrl = (mods & KMOD_CTRL) != 0;
    io.KeyShift = (mods & KMOD_SHIFT) != 0;
    io.KeyAlt = (mods & KMOD_ALT) != 0;
    io.KeySuper = (mods & KMOD_GUI) != 0;
  };
  // An open question holds the input (see question_hold.hpp); its window as
  // the last frame drew it decides what the pointer reaches.
  std::optional<ImRect> question;
  bool const asking = state_ && state_->show_quit_question;
  if (asking)
    if (ImGuiWindow const* window = ImGui::FindWindowByName(kQuitQuestionTitle); window && window->Active)
      question = window->Rect();
  while (!input_queue_.empty()) {
    SDL_Event const& e = input_queue_.front();
    if (HeldInput const held = asking && state_->show_quit_question ? hold_for_question(e, question, pointer_)
                                                                    : HeldInput::Pass;
        held != HeldInput::Pass) {
      if (held == HeldInput::Cancel) state_->show_quit_question = false;
      input_queue_.pop_front();
      continue;
    }
    if (e.type == SDL_WINDOWEVENT) {
      bool const entered = e.window.event == SDL_WINDOWEVENT_ENTER;
      pointer_resting_ = entered;
      rest_place_.reset();
      // Gone out: nothing in the window stays lit or shows its hover card.
      if (!entered) pointer_ = ImVec2(-FLT_MAX, -FLT_MAX);
    } else if (e.type == SDL_MOUSEMOTION) {
      if (button_changed) break;
      ImVec2 const to(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      if ((to.x != pointer_.x || to.y != pointer_.y) && std::ranges::any_of(buttons_, [](bool b) { return b; }))
        dragged = true;
      pointer_ = to;
      if (pointer_resting_) {
        if (!rest_place_) rest_place_ = to;
        else if (to.x != rest_place_->x || to.y != rest_place_->y) pointer_resting_ = false;
      }
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
      if (button_changed) break;
      pointer_resting_ = false;
      int const b = button_index(e.button.button);
      bool const down = e.type == SDL_MOUSEBUTTONDOWN;
      bool const changes = b >= 0 && buttons_[b] != down;
      if (changes && dragged) break;
      pointer_ = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      if (b >= 0) {
        button_changed = changes;
        buttons_[b] = down;
      }
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      SDL_Scancode const key = e.key.keysym.scancode;
      if (std::ranges::find(keys_changed, key) != keys_changed.end()) break;
      bool const down = e.type == SDL_KEYDOWN;
      // A repeat of a held key is a press the toolkit counts itself.
      if (io.KeysDown[key] != down) keys_changed.push_back(key);
      io.KeysDown[key] = down;
      set_mods(e.key.keysym.mod);
    } else {
      ImGui_ImplSDL2_ProcessEvent(&e);  // the wheel and typed text
    }
    input_queue_.pop_front();
  }
  // Outside a question's window the pointer is nowhere: nothing behind it
  // lights up or shows a hover card.
  bool const held_pointer = asking && state_->show_quit_question && !reaches_question(question, pointer_);
  io.MousePos = held_pointer || pointer_resting_ ? ImVec2(-FLT_MAX, -FLT_MAX) : pointer_;
  for (int b = 0; b < 3; ++b) io.MouseDown[b] = buttons_[b];
  if (!input_queue_.empty()) {
    input_frames_ = 2;
    request_redraw();
  }
}

void App::update_gui_input() {
  ImGuiIO& io = ImGui::GetIO();
  feed_input();
  // The GUI clock runs from frame start to frame start: a frame's own
  // drawing time counts, or fades and delays would last many times longer
  // on a slow renderer than they say.
  auto const now = clock_->now();
  float const dt = std::chrono::duration<float>(now - std::exchange(gui_clock_at_, now)).count();
  io.DeltaTime = dt > 0 ? std::min(dt, 1.0f) : 1.0f / 1000.0f;
  int w = 0, h = 0;
  SDL_GetWindowSize(gfx_->window, &w, &h);
  io.DisplaySize = ImVec2(static_cast<float>(std::max(w, 1)), static_cast<float>(std::max(h, 1)));
}

void App::draw_frame() {
  if (!gfx_ || !state_) return;
  AppState& state = *state_;
  Graphics& g = *gfx_;
  auto const t0 = clock_->now();
  frame_began_at_ = t0;
  // Sampled before the drain: a job that reads as finished here has sent
  // its results, so the drain below applies them before any screenshot.
  jobs_busy_at_drain_ = busy_job();
  packets_at_drain_ = state.packet_generation->load(std::memory_order_acquire);
  poll_job_results(state);
  ImGui::SetCurrentContext(g.gui);
  apply_edit_commands();

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // Fonts are baked for the pixels per point; a new scale rebuilds and uploads them.
  if (services_.refresh_fonts && services_.refresh_fonts(ImGui::GetIO().DisplayFramebufferScale.x)) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  update_gui_input();
  ImGui::NewFrame();
  if (options_.record_painted_texts) begin_painted_text_record();
  ImRect canvas_rect(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  FrameMarks const marks_before = frame_marks(state);
  if (services_.draw_main_ui) canvas_rect = services_.draw_main_ui(state);
  // One frame follows a change; a change in every frame (a panel pushing a
  // notice each time it is drawn) must not keep the loop drawing.
  FrameMarks const marks_after = frame_marks(state);
  bool const follow_up = marks_after != marks_before && !followed_up_;
  // A job the panels started in this frame (a view asking for what it
  // shows) may end before the frame does; its result shows in a later one.
  bool const started_job = marks_after.jobs != marks_before.jobs;
  followed_up_ = follow_up;
  state.dropped_files.clear();
  if (options_.record_painted_texts) painted_texts_ = end_painted_text_record();
  ImGui::Render();
  // A window hidden in this frame, or sized from its content of the frame
  // before, shows right only in a later frame, which no input may bring.
  bool const placed_late = take_window_unsettled_mark();
  bool const windows_settling =
      settling_frames_.next(gui_windows_settling(*g.gui) || gui_tables_settling(*g.gui) || placed_late);
  float const ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  state.pixels_per_point = ppp;
  if (!services_.draw_main_ui) {
    // Without a main UI the whole window is the canvas (in pixels).
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    state.window_size = state.canvas_size = {size.x * ppp, size.y * ppp};
    state.canvas_offset = {0.0f, 0.0f};
  }

  (void)follow_canvas_with_fit(state);
  // A packet requested now is drawn in a later frame.
  if (request_visible_packet(state)) packets_at_drain_ += 1;
  if (sync_renderer(state, *g.canvas)) g.map_key.reset();
  // An export request waits for the map to settle; the frame that takes it
  // takes it whatever happens to it. A request with no map to draw (no
  // positions or style) is taken at once and writes nothing.
  bool const packet_on_its_way =
      packets_at_drain_ > 0 || state.packet_generation->load(std::memory_order_acquire) > 0;
  bool const nothing_to_draw = !state.workspace || !state.workspace->scene || !state.workspace->style_columns;
  if (state.export_image_path && (nothing_to_draw || map_settled(state, *g.canvas, packet_on_its_way))) {
    auto const export_origin = std::exchange(state.export_image_origin, std::nullopt);
    auto const path = *std::exchange(state.export_image_path, std::nullopt);
    export_image_with_notice(state, *g.canvas, path, export_origin);
  }
  ImDrawData* draw_data = ImGui::GetDrawData();
  ImRect const screen(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  if (services_.replace_panel_fills && draw_data)
    services_.replace_panel_fills(
        *draw_data, g.glass ? std::optional<ImTextureID>(g.glass->gui_texture()) : std::nullopt, screen);

  // The drawable no longer matches the configuration: reconfigure and draw
  // again.
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(g.window, &dw, &dh);
  dw = std::max(dw, 1);
  dh = std::max(dh, 1);
  if (!occluded_ && (static_cast<std::uint32_t>(dw) != g.config.width || static_cast<std::uint32_t>(dh) != g.config.height)) {
    configure_surface(static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh));
    request_redraw();
    return;
  }
  bool const offscreen = occluded_;
  if (offscreen && !screenshot_path_) {
    // Nobody sees the window: an open waits only until its map could be drawn.
    note_map_frame(state, map_ready(state));
    last_frame_at_ = clock_->now();
    return;
  }
  std::uint32_t const width = g.config.width, height = g.config.height;
  if (!g.frame || g.frame->width() != width || g.frame->height() != height) {
    g.frame.reset();
    gpu::TextureFormat const formats[] = {gpu::TextureFormat::Rgba8};
    auto target = gpu::OffscreenTarget::create(*g.thread, width, height, formats,
                                               offscreen ? "offscreen-frame" : "frame");
    if (!target) {
      push_notice(state, "GPU: " + failure_text(target.error()), true);
      last_frame_at_ = clock_->now();
      return;
    }
    g.frame.emplace(std::move(*target));
  }
  if (g.glass && (g.glass->size().width != width || g.glass->size().height != height)) {
    if (auto rebuilt = g.glass->rebuild(*g.thread, {width, height}); !rebuilt)
      push_notice(state, "GPU: " + failure_text(rebuilt.error()), true);
  }

  bool cross_fading = false;
  bool drew_canvas = false;
  if (state.workspace && !rect_is_empty(canvas_rect) && state.workspace->scene && state.workspace->style_columns) {
    MapKey const key{width, height, frame_camera(state), canvas_looks(state, ppp)};
    if (g.map && g.map_key && same_map(*g.map_key, key)) {
      copy_frame(g.map->framebuffer(), g.frame->framebuffer(), width, height);
      drew_canvas = true;
    } else {
      g.map_key.reset();
      ++maps_drawn_;
      auto drawn = g.canvas->draw_frame(*g.frame, gpu::PixelRect{0, 0, width, height},
                                        std::array<double, 4>{0, 0, 0, 1}, key.camera, key.looks.main,
                                        key.looks.overlay);
      if (drawn) {
        drew_canvas = true;
        cross_fading = *drawn;
        // A cross-fade changes the map in every frame until it ends.
        if (!cross_fading && keep_map(g, width, height)) {
          copy_frame(g.frame->framebuffer(), g.map->framebuffer(), width, height);
          g.map_key = key;
        }
      }
    }
  } else {
    g.map_key.reset();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, g.frame->framebuffer());
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  if (!drew_canvas) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The blur of the map goes under the panels the GUI pass draws next. A
  // failure shows through the GPU error log, never fails the frame.
  if (g.glass && g.glass->size().width == width && g.glass->size().height == height) {
    (void)g.glass->run(*g.thread, g.frame->framebuffer(), ppp);
    glBindFramebuffer(GL_FRAMEBUFFER, g.frame->framebuffer());
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  }
  if (draw_data) ImGui_ImplOpenGL3_RenderDrawData(draw_data);
  if (cross_fading) request_redraw();

  std::optional<std::vector<std::uint8_t>> shot;
  // A packet still fading in, a window still taking its size from its
  // content, or a view waiting for the job it started is not yet what the
  // window shows.
  if (!cross_fading && !windows_settling && screenshot_due(started_job) && g.config.copy_from && bytes_per_texel(g.config.format) == 4) {
    auto pixels = gpu::read_back_texture(*g.thread, *g.frame);
    if (pixels) shot = std::move(*pixels);
  }
  glFlush();
  auto const t1 = clock_->now();
  float const frame_ms = t1 > t0 ? std::chrono::duration<float, std::milli>(t1 - t0).count() : 0.0f;
  if (shot) take_screenshot(std::move(*shot), width, height);

  if (!offscreen) {
    std::shared_lock lock(g.gpu->submission_lock());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.frame->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0, static_cast<GLint>(width),
                      static_cast<GLint>(height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(g.window);
    lock.unlock();
    if (services_.agent_activity_sync) services_.agent_activity_sync(state);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A map fading in is on the screen already: the wait is over.
  note_map_frame(state, drew_canvas && map_ready(state));
  state.frame_times.push_back(frame_ms);
  while (state.frame_times.size() > kFrameTimesKept) state.frame_times.pop_front();
  last_frame_at_ = clock_->now();
  ++frames_drawn_;

  bool const repaint = take_repaint_request() || input_frames_ > 0 || ImGui::IsAnyItemActive() ||
                       ImGui::GetIO().WantTextInput || follow_up || windows_settling;
  if (input_frames_ > 0) --input_frames_;
  if (repaint) request_redraw();
  if (auto const after = take_repaint_after())
    repaint_at_ = last_frame_at_ + std::chrono::duration_cast<AppClock::duration>(std::chrono::duration<double>(*after));
  else
    repaint_at_.reset();
}

void App::take_screenshot(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  auto path = std::exchange(screenshot_path_, std::nullopt);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  if (auto written = core::encode_png(*path, width, height, core::PngColour::Rgba, pixels); written)
    core::log_info(kTarget, "screenshot saved to {}", path->string());
  else
    core::log_warn(kTarget, "screenshot {}: {}", path->string(), written.error().display());
  // The view of the same frame; a failed write does not stop the run.
  if (auto const* out = std::getenv("ORBEL_STATE_OUT"); out && *out && state_)
    (void)write_state_dump(*state_, std::filesystem::path(out));
  if (std::getenv("ORBEL_SCREENSHOT_EXIT")) {
    if (options_.exit_process) options_.exit_process();
    else std::quick_exit(0);
  }
}

std::optional<std::vector<std::uint8_t>> App::read_frame(std::uint32_t& width, std::uint32_t& height) {
  if (!gfx_ || !gfx_->frame) return std::nullopt;
  auto pixels = gpu::read_back_texture(*gfx_->thread, *gfx_->frame);
  if (!pixels) return std::nullopt;
  width = gfx_->frame->width();
  height = gfx_->frame->height();
  for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  return std::move(*pixels);
}

void App::pass(bool wait) {
  if (!resumed_) on_resumed();
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle_event(event);
  if (std::exchange(redraw_requested_, false)) draw_frame();
  about_to_wait();
  if (wait) sleep();
}

void App::sleep() {
  if (exit_requested_ || redraw_requested_) return;
  if (!wake_at_) {
    SDL_WaitEvent(nullptr);
    return;
  }
  auto const left = *wake_at_ - clock_->now();
  if (left <= AppClock::duration::zero()) return;
  auto const ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<long long>(ms, 1'000'000'000)));
}

int run_main(int argc, char** argv, ShellServices services) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (wants_version(args)) {
    std::string const line = version_line() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // The first stop signal quits through the loop (what a quit saves is
  // saved); a second one removes this run's temporaries and ends it at once.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  core::install_stop_signal_cleanup(&quit_by_signal_requested);
  set_current_thread_name("main");
  init_app_logging();
  // Before the display is opened and before SDL or EGL loads the driver,
  // which under too tight an address-space limit crashes inside.
  if (auto admitted = gpu::admit_gpu_driver(); !admitted)
    show_fatal_error("Orbel could not start", admitted.error().display());
  auto start_path = choose_start_path(args);

  auto driver = choose_video_driver();
  if (!driver) show_fatal_error("Orbel could not start", driver.error());
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver->c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, "Orbel");
  if (*driver == "wayland") SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", kAppClass);
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) show_fatal_error("Orbel could not start", SDL_GetError());

  AppOptions options;
  options.services = std::move(services);
  options.start_path = std::move(start_path);
  // A path that is not valid UTF-8 asks for no screenshot; a delay that is
  // not valid UTF-8 is not a number.
  if (auto shot = process_env("ORBEL_SCREENSHOT"); shot && core::is_valid_utf8(*shot)) {
    options.screenshot_path = std::filesystem::path(*shot);
    auto after = process_env("ORBEL_SCREENSHOT_AFTER");
    if (after && !core::is_valid_utf8(*after)) after.reset();
    options.screenshot_after = screenshot_delay_seconds(after ? std::optional<std::string_view>(*after) : std::nullopt);
  }
  options.script = process_env("ORBEL_SCRIPT");
  {
    App app(std::move(options));
    while (!app.exit_requested() && !quit_by_signal.load()) app.pass(true);
  }
  SDL_Quit();
  return 0;
}

}  // namespace orbel::app
