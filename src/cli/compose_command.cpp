/*
 * Runs the compose command: it makes or loads a named composition in a dataset bundle, renders it
 * to a still or a film, and reports progress and results on the error stream. run_compose drives
 * the whole path. The composition is loaded as saved, or built from a view, a script or the bare
 * layout; the command's overrides go on top, and the output, sizes and GPU memory are checked.
 * Only then is it saved, and the GPU is opened after that, so the order of these steps decides
 * what a failed run leaves behind. The canvas, camera and text helpers outside the unnamed
 * namespace do not need a GPU.
 */
#include "cli/compose_command.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "cli/bundle_checks.hpp"
#include "cli/headless/drawn_counts.hpp"
#include "cli/headless/headless_view.hpp"
#include "cli/headless/script_apply.hpp"
#include "cli/headless/script_source.hpp"
#include "cli/values.hpp"
#include "compose/capture.hpp"
#include "compose/composition_io.hpp"
#include "compose/fingerprints.hpp"
#include "compose/gpu_need.hpp"
#include "compose/look.hpp"
#include "compose/offline_renderer.hpp"
#include "compose/prepare.hpp"
#include "compose/store.hpp"
#include "compose/timeline.hpp"
#include "core/fd_io.hpp"
#include "core/numeric.hpp"
#include "gpu/context.hpp"
#include "script/parser.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "viewmodel/degree_reading.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Handed to compose::instance_capacity together with the scene; the number that comes back sizes
// both the memory estimate and the renderer.
constexpr std::uint64_t kInstanceCapacity = 1'048'576;
constexpr std::string_view kCanvasHelp = "--canvas takes WxH, e.g. 2550x1820";

// The extension of the last component, lower case; none for a hidden name
// without another dot and for a component that is not a plain name.
std::optional<std::string> output_extension(fs::path const& out) {
  // "film.MP4" gives "mp4" and "a.b.mov" gives "mov", while ".png" gives none because its only dot
  // comes first. A name ending in a dot gives an empty extension, which matches none of the
  // accepted ones.
  std::string const name = out.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::size_t const dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  // The character goes in as unsigned because std::tolower is undefined for negative values, which
  // the bytes of a UTF-8 name can be where char is signed.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Exact, case-sensitive lookup in a small table. An unknown name gives an empty result, and the
// caller words the error.
template <class T, std::size_t N>
std::optional<T> pick(std::string_view text, std::array<std::pair<std::string_view, T>, N> const& choices) {
  for (auto const& [name, value] : choices)
    if (name == text) return value;
  return std::nullopt;
}

// The error messages list these names by hand, as they do for the modes and qualities below, so a
// name added to a table has to be added to its message too.
constexpr std::array<std::pair<std::string_view, viewmodel::VideoFormat>, 4> kFormats{
    {{"h264", viewmodel::VideoFormat::H264},
     {"hevc", viewmodel::VideoFormat::Hevc},
     {"prores", viewmodel::VideoFormat::ProRes},
     {"frames", viewmodel::VideoFormat::Frames}}};
constexpr std::array<std::pair<std::string_view, viewmodel::Mode>, 2> kModes{
    {{"image", viewmodel::Mode::Image}, {"video", viewmodel::Mode::Video}}};
constexpr std::array<std::pair<std::string_view, viewmodel::Quality>, 4> kQualities{
    {{"draft", viewmodel::Quality::Draft},
     {"standard", viewmodel::Quality::Standard},
     {"high", viewmodel::Quality::High},
     {"ultra", viewmodel::Quality::Ultra}}};

// A file the user named, as UTF-8 text; errors name the file.
std::expected<std::string, CommandError> read_text_file(fs::path const& path) {
  std::string text;
  if (!core::read_file_text(path.c_str(), text))
    return std::unexpected(with_context(core::SystemError::from_code(errno), core::path_text(path)));
  if (!is_valid_utf8(text))
    return std::unexpected(with_context(core::SystemError::with_text(EILSEQ, "not valid UTF-8 text"),
                                        core::path_text(path)));
  return text;
}

// The composition built from a saved view and/or a script over the layout.
std::expected<viewmodel::Composition, CommandError> composition_from_view(Compose const& args,
                                                                         store::DatasetHandle const& dataset,
                                                                         bool existed, CommandContext const& context) {
  // Starts from a default view, lays the saved view over it if one was named, and then lets the
  // script change it. With neither option the composition comes from the layout alone. The camera
  // is settled last, because it depends on the layout finally chosen.
  headless::HeadlessView view;
  if (args.from_view) {
    auto loaded = headless::load_named_view(dataset->root(), *args.from_view);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    view = std::move(*loaded);
    // Done for a loaded view only, and before the script's commands reach it.
    if (auto notes = viewmodel::read_degrees(view.style, view.filters, dataset->directed()); !notes.empty())
      view.notes.push_back(viewmodel::undirected_degree_note("view", notes));
  }
  auto chosen = layout_to_read(*dataset, view.layout, args.dataset);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::optional<std::string> const first_slot = std::move(*chosen);
  // The lookup can succeed and still find nothing: an empty name means that the bundle holds no
  // layout, which is an error here because the camera and the capture both need one.
  if (!first_slot) return std::unexpected(error_from_static_msg("dataset has no layout"));
  auto slot = store::load_layout_slot(*dataset, *first_slot);
  if (!slot) return std::unexpected(error_from_typed(std::move(slot).error()));

  if (args.script) {
    auto text = headless::read_script_file(*args.script);
    if (!text) return std::unexpected(std::move(text).error());
    auto commands = script::parse_script(*text);
    if (!commands) {
      headless::ScriptSource source(*text);
      source.file = *args.script;
      return std::unexpected(error_from_format("script: {}", headless::script_error_text(source, commands.error())));
    }
    headless::ScriptSource source(*text);
    source.file = *args.script;
    std::vector<std::string> unchanged;
    // The commands work on the view in place and are given the positions of the first slot, which
    // is why a layout is loaded before the script is read.
    if (auto applied = headless::apply_script_commands(
            view, *dataset, std::span<const std::array<float, 2>>(slot->positions), source, *commands, unchanged);
        !applied)
      return std::unexpected(std::move(applied).error());
    headless::print_script_outcome(context.err, view, unchanged);
  } else {
    // Without a script the view still goes through the same printing, with an empty list of
    // unchanged commands.
    headless::print_script_outcome(context.err, view, {});
  }
  // The view may name a different layout once the script has run. Its positions then replace those
  // loaded first, so that the camera is fitted to the same slot the capture names.
  std::string const slot_name = view.layout.value_or(*first_slot);
  if (slot_name != *first_slot) {
    slot = store::load_layout_slot(*dataset, slot_name);
    if (!slot) return std::unexpected(error_from_typed(std::move(slot).error()));
  }

  auto canvas = parse_canvas(args.canvas);
  if (!canvas) return std::unexpected(std::move(canvas).error());
  // The fitted camera is the starting point and stays as it is if the view sets none. A relative
  // camera scales its zoom: a fitted zoom of 2 with a factor of 1.5 gives 3.
  FittedCamera camera = fit_layout_camera(slot->positions, *canvas);
  if (auto const* relative = std::get_if<headless::RelativeCamera>(&view.camera)) {
    camera.zoom *= relative->factor;
    // NaN in the first coordinate stands for "no centre given" and keeps the fitted one; the
    // second coordinate is not looked at.
    if (!std::isnan(relative->center[0])) camera.center = relative->center;
  } else if (auto const* absolute = std::get_if<headless::AbsoluteCamera>(&view.camera)) {
    // An absolute camera replaces both centre and zoom, so nothing of the fit remains.
    camera = {absolute->center, absolute->zoom};
  }

  compose::ViewCapture const capture{.dataset = *dataset,
                                     .layout = slot_name,
                                     .style = view.style,
                                     .filters = view.filters,
                                     .edges = view.edges,
                                     .center = camera.center,
                                     .zoom = camera.zoom,
                                     .canvas_px = *canvas,
                                     .pixels_per_point = 2.0f};
  viewmodel::Composition composition = compose::new_composition_from_view(args.name, capture);
  // Rebuilding an existing composition renews only what comes from the view. Look, output,
  // animation, mode, time and seed are carried over from the saved one, so a new view or script
  // does not discard those settings.
  if (existed) {
    auto saved = compose::load_composition(*dataset, args.name);
    if (!saved) return std::unexpected(error_from_render(std::move(saved).error()));
    composition.look = saved->look;
    composition.output = saved->output;
    composition.animation = saved->animation;
    composition.mode = saved->mode;
    composition.time = saved->time;
    composition.seed = saved->seed;
  }
  return composition;
}

// Applies the command's options over the composition; an option that was not given leaves its
// field alone. On an error `c` may already be partly changed, which does no harm because
// run_compose then returns before saving. The order matters where two options touch the same
// field, as with preset and look, or duration and animation.
CommandOutcome apply_overrides(Compose const& args, viewmodel::Composition& c) {
  if (args.preset) {
    auto preset = compose::find_look_preset(*args.preset);
    if (!preset) return std::unexpected(error_from_format("unknown preset `{}` (ink, soft-glow, luminous)", *args.preset));
    compose::apply_look_preset(*preset, c.look);
  }
  if (args.look) {
    auto text = read_text_file(*args.look);
    if (!text) return std::unexpected(std::move(text).error());
    auto look = compose::read_look_text(*text);
    if (!look) return std::unexpected(with_context(std::move(look).error(), core::path_text(*args.look)));
    // The file replaces the whole look, so a preset given in the same command has no lasting
    // effect.
    c.look = std::move(*look);
  }
  if (args.mode) {
    auto mode = pick(*args.mode, kModes);
    if (!mode) return std::unexpected(error_from_format("unknown mode `{}` (image, video)", *args.mode));
    c.mode = *mode;
  }
  // Set before the animation is read, because the animation's end is compared with this value
  // below.
  if (args.duration) c.animation.duration = *args.duration;
  if (args.animation) {
    auto text = read_text_file(*args.animation);
    if (!text) return std::unexpected(std::move(text).error());
    // The text is stored as it was read; the parse that follows checks it and finds where it ends.
    c.animation.script = std::move(*text);
    auto timeline = compose::parse_timeline_script(c.animation.script);
    if (!timeline) return std::unexpected(error_from_format("animation: {}", timeline.error().display()));
    double const end = compose::timeline_end(*timeline);
    // The duration is only ever lengthened to fit the timeline. With --duration 5, a timeline
    // ending at 8 gives 8 and one ending at 3 leaves 5. A NaN duration needs its own test, since
    // every comparison with NaN is false.
    if (std::isnan(c.animation.duration) || end > c.animation.duration) c.animation.duration = end;
  }
  if (args.width) c.output.width = *args.width;
  if (args.height) c.output.height = *args.height;
  if (args.quality) {
    auto quality = pick(*args.quality, kQualities);
    if (!quality)
      return std::unexpected(error_from_format("unknown quality `{}` (draft, standard, high, ultra)", *args.quality));
    c.output.quality = *quality;
  }
  if (args.time) {
    auto seconds = compose::parse_timeline_time(*args.time);
    // A leading minus gets its own message, but only after the parse has failed.
    if (!seconds && args.time->starts_with('-'))
      return std::unexpected(
          error_from_format("`{}` is not a time: a film's times run from 0 (e.g. 6s)", *args.time));
    if (!seconds) return std::unexpected(error_from_format("`{}` is not a time (e.g. 6s)", *args.time));
    c.time = *seconds;
  }
  if (args.fps) c.output.fps = *args.fps;
  return {};
}

// Measured on the steady clock, so a change of the system time during a long render does not
// distort the result.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

// Decides from --out and --format whether a still or a film is written; an empty `film` in the
// result means a still. Without --format the extension alone decides, so .mov means ProRes, and
// H.264 or HEVC in a .mov needs --format. A missing extension compares unequal to every name and
// ends in the error.
std::expected<ComposeTarget, CommandError> check_compose_output(Compose const& args) {
  auto const ext = output_extension(args.out);
  if (!args.format) {
    if (ext == "png") return ComposeTarget{};
    if (ext == "mp4" || ext == "m4v") return ComposeTarget{viewmodel::VideoFormat::H264};
    if (ext == "mov") return ComposeTarget{viewmodel::VideoFormat::ProRes};
    return std::unexpected(
        error_from_static_msg("--out must end in .png (still), .mp4 or .mov (film), or use --format frames"));
  }
  auto const format = pick(*args.format, kFormats);
  if (!format)
    return std::unexpected(error_from_format("unknown format `{}` (h264, hevc, prores, frames)", *args.format));
  // Tested ahead of the switch so that it holds for every format, including frames, which has no
  // extension rule of its own.
  if (ext == "png") return std::unexpected(error_from_format("--format {} writes a film, not a .png", *args.format));
  switch (*format) {
    // Apart from .png, any name will do, with or without an extension.
    case viewmodel::VideoFormat::Frames:
      break;
    case viewmodel::VideoFormat::H264:
    case viewmodel::VideoFormat::Hevc:
      if (ext != "mp4" && ext != "m4v" && ext != "mov")
        return std::unexpected(error_from_format("--format {} writes .{}", *args.format, "mp4"));
      break;
    case viewmodel::VideoFormat::ProRes:
      if (ext != "mov") return std::unexpected(error_from_format("--format {} writes .{}", *args.format, "mov"));
      break;
  }
  return ComposeTarget{*format};
}

// Splits at the first "x", so "2550x1820" gives 2550 and 1820. A later "x" stays in the second
// part and is left to the number parser. A part that is not a number returns the parser's error,
// while a number out of range returns the help text.
std::expected<std::array<float, 2>, CommandError> parse_canvas(std::string_view text) {
  std::size_t const x = text.find('x');
  if (x == std::string_view::npos) return std::unexpected(error_from_static_msg(kCanvasHelp));
  std::array<float, 2> out{};
  std::array<std::string_view, 2> const parts{text.substr(0, x), text.substr(x + 1)};
  for (std::size_t i = 0; i < 2; ++i) {
    auto v = parse_f32_value(parts[i]);
    if (!v) return std::unexpected(error_from_number(v.error()));
    // Zero, negative or non-finite sides would give a camera of zoom 0 or ∞.
    if (!std::isfinite(*v) || !(*v > 0)) return std::unexpected(error_from_static_msg(kCanvasHelp));
    out[i] = *v;
  }
  return out;
}

// Centres the layout's bounding box and picks the zoom at which it fits the canvas. For x from 0
// to 100, y from 0 to 50 and a 1000 by 1000 canvas, the ratios are 10 and 20; the smaller one
// wins, giving zoom 9.2 and centre (50, 25).
FittedCamera fit_layout_camera(std::span<const std::array<float, 2>> positions, std::array<float, 2> canvas) {
  double lo[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  double hi[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (auto const& p : positions)
    for (int a = 0; a < 2; ++a) {
      // Skipped per coordinate, not per point: a point with a NaN x still counts for the y range.
      if (std::isnan(p[a])) continue;
      lo[a] = std::min(lo[a], double{p[a]});
      hi[a] = std::max(hi[a], double{p[a]});
    }
  FittedCamera fit;
  double ratio[2];
  for (int a = 0; a < 2; ++a) {
    // With no usable coordinate the bounds keep their starting infinities, so lo stays above hi.
    // The axis then gets centre 0 and the smallest extent.
    bool const any = lo[a] <= hi[a];
    // The floor keeps a single point, or a layout flat along one axis, from dividing by zero.
    double const extent = any ? std::max(hi[a] - lo[a], 0.001) : 0.001;
    fit.center[static_cast<std::size_t>(a)] = any ? (lo[a] + hi[a]) / 2 : 0.0;
    ratio[a] = double{canvas[static_cast<std::size_t>(a)]} / extent;
  }
  // A ratio becomes NaN when all the numbers of an axis are the same infinity, since their
  // difference is undefined. The other axis then decides alone.
  double const smaller = std::isnan(ratio[0]) ? ratio[1] : std::isnan(ratio[1]) ? ratio[0] : std::min(ratio[0], ratio[1]);
  // The box fills 92% of the tighter side, which leaves 4% free at each end.
  fit.zoom = 0.92 * smaller;
  return fit;
}

// Minutes and seconds below an hour, hours in front from there on: 75 gives "1:15" and 3725 gives
// "1:02:05". NaN counts as zero.
std::string format_elapsed(double seconds) {
  std::uint64_t const s = std::isnan(seconds) ? 0 : core::saturating_round<std::uint64_t>(seconds);
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

void PercentPrinter::operator()(float fraction) {
  // In f32, as the fraction arrives: 0.12 shows as 12, not 11.
  float const pct = std::isnan(fraction) ? 0.0f : std::trunc(fraction * 100.0f);
  auto const p = core::saturating_cast<std::int64_t>(pct);
  // Prints only when the tens change, so after 12 a 17 is silent and 20 is shown.
  if (p / 10 == last_ / 10) return;
  last_ = p;
  // The carriage return rewrites the same terminal line, and the fixed width keeps a shorter
  // number from leaving old digits behind.
  err_ << fmt::format("\rrendering {:>3}%", p) << std::flush;
}

void FramePrinter::operator()(compose::FrameProgress const& progress) {
  if (progress.finishing) {
    // The spaces wipe what is left of a longer frame line.
    err_ << "\rfinishing the video…" << std::string(12, ' ') << std::flush;
    return;
  }
  // After a reused last frame `frame` is the count of frames dealt with;
  // the line never counts past the total.
  std::uint64_t const shown = std::min(progress.frame + 1, std::max<std::uint64_t>(progress.frames, 1));
  // A repeated count prints nothing, even if the estimated time has changed.
  if (last_ == shown) return;
  last_ = shown;
  std::string const left =
      progress.eta_seconds ? fmt::format(", {} left", format_elapsed(*progress.eta_seconds)) : std::string();
  // The trailing spaces cover old characters when the time left gets shorter, as from "10:00" to
  // "9:59".
  err_ << fmt::format("\rframe {:>5} of {}{}   ", shown, progress.frames, left) << std::flush;
}

// The leading carriage return puts the summary over the progress line. The sampling note appears
// only when the report carries a rate.
std::string still_summary(std::string_view out, compose::RenderReport const& r, headless::GraphCounts graph,
                          double seconds) {
  std::string const sampled = r.sampled ? fmt::format(", 1 in {} sampled", *r.sampled) : std::string();
  // The report's drawn counts are instances summed over tiles (an element
  // meeting two tiles counts twice); the graph and its scope are what the
  // user asked to draw.
  std::string const counts = headless::graph_counts_text(
      graph, headless::DrawnCounts{.nodes = r.nodes_in_scope, .edges = r.edges_in_scope}, "in scope");
  return fmt::format("\rwrote {} ({}×{}, {}×{} samples, {}; {}{}) in {:.2f}s\n", out, r.size[0], r.size[1],
                     r.supersample, r.supersample, core::count_text(r.tiles, "tile", "tiles"), counts, sampled,
                     seconds);
}

std::string film_summary(std::string_view out, compose::VideoReport const& r, double seconds) {
  std::string const reused = r.resumed > 0 ? fmt::format(", {} frames reused", r.resumed) : std::string();
  // The separate frames folder is mentioned only for the encoded formats, and only when the report
  // names one.
  std::string const folder = r.frames_dir && r.format != viewmodel::VideoFormat::Frames
                                 ? fmt::format(", frames in {}", core::path_text(*r.frames_dir))
                                 : std::string();
  return fmt::format("\rwrote {} ({}, {}×{}, {} frames at {} fps, {}×{} samples{}{}) in {}\n", out,
                     compose::video_format_label(r.format), r.size[0], r.size[1], r.frames, r.fps, r.supersample,
                     r.supersample, reused, folder, format_elapsed(seconds));
}

std::string resume_line(std::uint64_t reusable, std::uint64_t total) {
  return fmt::format("resuming: {} of {} frames are already rendered\n", reusable, total);
}

CommandOutcome run_compose_film(compose::FrameRenderer& renderer, compose::PreparedScene const& scene,
                                viewmodel::Composition const& composition, compose::RenderSettings const& settings,
                                fs::path const& out, Clock::time_point start, std::ostream& err) {
  // Counted before the job starts, so that the number covers earlier runs and not frames this run
  // is about to write.
  std::uint64_t const reusable = compose::resumable_frame_count(composition, settings, out);
  if (reusable > 0) err << resume_line(reusable, compose::frame_total(composition));
  FramePrinter printer(err);
  // Nothing cancels the job from here. The progress hook refers to `printer`, which therefore has
  // to outlive the render call.
  compose::FrameHooks hooks{.is_cancelled = [] { return false; },
                            .progress = [&](compose::FrameProgress const& p) { printer(p); }};
  auto report = compose::render_video_job(renderer, scene, composition, settings, out, hooks);
  if (!report) return std::unexpected(error_from_render(std::move(report).error()));
  err << film_summary(core::path_text(out), *report, seconds_since(start));
  // Notes the render itself added (the scene's were printed before it).
  for (std::size_t i = scene.notes.size(); i < report->notes.size(); ++i)
    err << fmt::format("note: {}\n", report->notes[i]);
  return {};
}

CommandOutcome run_compose(Compose const& args, CommandContext const& context) {
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::DatasetHandle const dataset = std::move(*opened);
  auto const names = compose::list_compositions(*dataset);
  // Looked up before anything is saved, since the save below would make the name exist in any
  // case.
  bool const existed = std::ranges::find(names, args.name) != names.end();

  viewmodel::Composition composition;
  // A saved composition is loaded whole only when neither a view nor a script was given. In all
  // other cases it is built anew, and `existed` tells the builder whether there are saved settings
  // to carry over.
  if (!args.from_view && !args.script && existed) {
    auto loaded = compose::load_composition(*dataset, args.name);
    if (!loaded) return std::unexpected(error_from_render(std::move(loaded).error()));
    composition = std::move(*loaded);
    // A saved file is told what a script's commands are told.
    for (auto const& note : headless::style_drawn_otherwise(composition.style))
      context.err << fmt::format("note: composition `{}`: {}\n", args.name, note);
  } else {
    auto built = composition_from_view(args, dataset, existed, context);
    if (!built) return std::unexpected(std::move(built).error());
    composition = std::move(*built);
  }

  if (auto applied = apply_overrides(args, composition); !applied) return applied;
  // The look's values beyond a slider's range are drawn at its end; told as
  // the style's are, naming where the look came from.
  for (auto const& note : compose::look_drawn_otherwise(composition.look))
    context.err << fmt::format("note: {}: {}\n",
                               args.look ? core::path_text(*args.look) : fmt::format("composition `{}`", args.name),
                               note);
  // command_writes makes the same check but drops its error, so this is where a bad --out or
  // --format reaches the user.
  auto target = check_compose_output(args);
  if (!target) return std::unexpected(std::move(target).error());
  if (target->film) {
    // Written into the composition itself, so the save below stores the format and the keep-frames
    // choice as well. A still leaves the saved film format untouched. The settings check must
    // follow, because it reads the composition.
    composition.output.format = *target->film;
    composition.output.keep_frames = args.keep_frames;
    if (auto checked = compose::check_video_settings(composition); !checked)
      return std::unexpected(error_from_render(std::move(checked).error()));
  }
  // Refused before the save, as the render would refuse it.
  if (auto sized = compose::check_output_size(composition.output.width, composition.output.height); !sized)
    return std::unexpected(error_from_render(std::move(sized).error()));
  // Has to come before prepare_scene, which refuses a composition whose inputs have changed.
  if (args.accept_current) compose::refresh_fingerprints(composition, *dataset);

  // The time in the summary includes preparing the scene, but not opening the bundle or building
  // the composition.
  auto const start = Clock::now();
  auto scene = compose::prepare_scene(dataset, composition, nullptr,
                                      [&](std::string_view stage) { context.err << fmt::format("{}…\n", stage); });
  if (!scene) return std::unexpected(error_from_render(std::move(scene).error()));
  compose::RenderSettings const settings = compose::render_settings_for(composition.output);
  // The driver, the tile targets of the largest frame and the instance
  // buffers come out of one memory limit; admitted together before the
  // save, so that a run refused for memory keeps the saved composition.
  std::uint64_t const capacity = compose::instance_capacity(**scene, kInstanceCapacity);
  // A still is estimated at its one moment; a film passes no time.
  auto gpu_bytes = compose::render_gpu_bytes(**scene, composition, settings, capacity,
                                             target->film ? std::nullopt : std::optional<double>(composition.time));
  if (!gpu_bytes) return std::unexpected(error_from_render(std::move(gpu_bytes).error()));
  // Raised to at least 1 for the message only; the settings keep their own value.
  std::uint32_t const ss = std::max(settings.supersample, 1u);
  gpu::GpuWork const work{
      *gpu_bytes,
      fmt::format("the render targets of a {}×{} {} at {}×{} samples", settings.width, settings.height,
                  target->film ? "film" : "picture", ss, ss),
      "lower --width and --height or --quality"};
  if (auto admitted = gpu::admit_gpu_driver(work); !admitted)
    return std::unexpected(error_from_typed(std::move(admitted).error()));
  // Saved once the scene accepts it (changed inputs are refused there), so
  // that a refused run keeps the saved composition as it was; saved before
  // the drawing, which a machine without a GPU cannot do.
  if (auto saved = compose::save_composition(*dataset, composition); !saved)
    return std::unexpected(error_from_render(std::move(saved).error()));
  for (auto const& note : (*scene)->notes) context.err << fmt::format("note: {}\n", note);

  // Takes the same `work` that was admitted above, so the request and its advice to the user stay
  // the same at both steps.
  auto gpu = gpu::create_headless_gpu_context_for(work);
  if (!gpu) return std::unexpected(error_from_typed(std::move(gpu).error()));
  // The thread context, the offline renderer and the frame renderer are each built from the one
  // before. As locals they are destroyed in reverse order, so keep them declared in this order.
  auto thread = gpu::GpuThreadContext::make(*gpu);
  if (!thread) return std::unexpected(error_from_typed(std::move(thread).error()));
  auto offline = compose::create_offline_renderer(*thread, capacity);
  if (!offline) return std::unexpected(error_from_render(std::move(offline).error()));
  compose::GpuFrameRenderer renderer(**offline);

  // Films leave here with their own progress and summary; the rest of the function handles a
  // still.
  if (target->film) return run_compose_film(renderer, **scene, composition, settings, args.out, start, context.err);

  PercentPrinter percent(context.err);
  compose::RenderHooks hooks{.is_cancelled = [] { return false; }, .progress = [&](float f) { percent(f); }};
  // The report's notes are read below as the scene's notes followed by the render's own, so
  // printing starts at the scene's count: with 2 scene notes and 3 in the report, only the third
  // is printed.
  auto report = compose::render_still_job(renderer, **scene, composition, settings, args.out, composition.time, hooks);
  if (!report) return std::unexpected(error_from_render(std::move(report).error()));
  context.err << still_summary(core::path_text(args.out), *report, headless::graph_counts(*dataset),
                               seconds_since(start));
  // Notes the render itself added (the scene's were printed above).
  for (std::size_t i = (*scene)->notes.size(); i < report->notes.size(); ++i)
    context.err << fmt::format("note: {}\n", report->notes[i]);
  return {};
}

}  // namespace orbel::cli
