// orbel-samples: the build's tool for the sample datasets the program ships
// with. The build runs it around `orbel-graph`:
//
//   orbel-samples tables SAMPLE FOLDER   write the sample's table set
//   orbel-samples view SAMPLE BUNDLE     write the bundle's views/default.json
//   orbel-samples settle BUNDLE          make the bundle's bytes depend only on
//                                        its content (see `settle`)
//
// SAMPLE is social-media, night-sky or channel-network. Not installed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "cli/headless/headless_view.hpp"
#include "core/durable.hpp"
#include "core/error.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "gen/samples/samples.hpp"
#include "script/parser.hpp"
#include "store/dataset.hpp"
#include "store/derived_meta.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "viewmodel/saved_view.hpp"

namespace fs = std::filesystem;

namespace orbel::samples {
namespace {

// How each sample opens: the tour says colour is the platform and size is
// PageRank; the sky is drawn at its stars' places, sized by brightness.
struct SampleLook {
  gen::Sample sample;
  std::string_view script;
};
constexpr SampleLook kLooks[] = {
    {gen::Sample::SocialMedia, "color platform; size analysis:pagerank"},
    {gen::Sample::NightSky,
     "layout sky; color constellation; size brightness; size-range 1 5; hide arrows; edge-alpha 0.8; "
     "edge-width 1.2; node-color #9aa3b5"},
    {gen::Sample::ChannelNetwork, "color kind; size analysis:pagerank"},
};

// The recorded run times and dates: SOURCE_DATE_EPOCH when the environment
// sets it, as for other reproducible builds, else the end of the Social Media
// sample's six months.
std::uint64_t build_epoch() {
  if (char const* text = std::getenv("SOURCE_DATE_EPOCH")) {
    std::uint64_t v = 0;
    bool ok = *text != '\0';
    for (char const* p = text; *p; ++p) {
      if (*p < '0' || *p > '9') ok = false;
      else v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (ok) return v;
  }
  return static_cast<std::uint64_t>(gen::utc_day(gen::kSocialYear, gen::kSocialFirstMonth + gen::kSocialMonths, 1));
}

int fail(std::string const& text) {
  std::fputs(("orbel-samples: " + text + "\n").c_str(), stderr);
  return 1;
}

std::optional<gen::Sample> sample_arg(std::string_view name) { return gen::sample_from_name(name); }

int tables(gen::Sample sample, fs::path const& folder) {
  auto written = gen::write_sample_tables(gen::sample_tables(sample), folder);
  if (!written) return fail(written.error().display());
  return 0;
}

int view(gen::Sample sample, fs::path const& bundle) {
  auto dataset = store::open_dataset(bundle);
  if (!dataset) return fail(dataset.error().display());
  cli::headless::HeadlessView v;
  std::string_view script;
  for (auto const& look : kLooks)
    if (look.sample == sample) script = look.script;
  auto commands = script::parse_script(script);
  if (!commands) return fail(commands.error().display());
  for (auto const& command : *commands)
    if (auto applied = cli::headless::apply_headless_command(v, **dataset, std::nullopt, command); !applied)
      return fail(applied.error().text());
  viewmodel::SavedView saved;
  saved.dataset_id = (*dataset)->manifest().dataset_id;
  saved.style = v.style;
  saved.filters = v.filters;
  saved.edges = v.edges;
  saved.layout = v.layout ? v.layout : store::read_active_slot(**dataset);
  saved.orbel_version = "1.4.0";
  auto path = viewmodel::saved_view_path(bundle, "default");
  if (!path) return fail(path.error().display());
  auto text = json::write_pretty(saved);
  if (!text) return fail(text.error().to_core().display());
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", path->parent_path().string(), ec.message()));
  if (auto written = core::write_file_durable(*path, *text); !written) return fail(written.error().display());
  return 0;
}

// Every "seconds" number anywhere in the value, as the layout's per-level
// records hold them.
void zero_seconds(json::Value& v) {
  if (auto* o = v.as_object()) {
    for (auto& [key, member] : o->members()) {
      if ((key == "seconds" || key == "wall_seconds") && member.as_float()) member = json::Value(0.0);
      zero_seconds(member);
    }
  } else if (auto* a = v.as_array()) {
    for (auto& item : *a) zero_seconds(item);
  }
}

// The import, the analyses and the layouts record when they ran and how long
// they took; the sample's bytes must not. Those records become the build's
// epoch and zero seconds, written back through the stores' own writers.
int settle(fs::path const& bundle) {
  std::uint64_t const epoch = build_epoch();
  {
    fs::path const path = bundle / "manifest.json";
    std::string text;
    if (!core::read_file_text(path.c_str(), text)) return fail(fmt::format("cannot read {}", path.string()));
    auto manifest = store::read_manifest_json(text);
    if (!manifest) return fail(manifest.error().to_core().display());
    manifest->provenance.created_unix = epoch;
    for (auto& source : manifest->provenance.sources)
      if (source.modified_unix) source.modified_unix = epoch;
    auto out = store::manifest_json_text(*manifest);
    if (!out) return fail(out.error().display());
    if (auto w = core::write_file_durable(path, *out); !w) return fail(w.error().display());
  }
  std::error_code ec;
  for (fs::directory_iterator it(analysis::results_folder(bundle), ec), end; !ec && it != end; it.increment(ec)) {
    fs::path const path = it->path() / "meta.json";
    std::string text;
    if (!core::read_file_text(path.c_str(), text)) continue;
    auto meta = analysis::parse_meta_json(text);
    if (!meta) return fail(fmt::format("{}: {}", path.string(), meta.error().to_core().display()));
    meta->wall_seconds = 0;
    auto out = analysis::serialize_meta(*meta);
    if (!out) return fail(out.error().display());
    if (auto w = store::rewrite_derived_meta(it->path(), *out); !w) return fail(w.error().display());
  }
  for (fs::directory_iterator it(bundle / "derived" / "layout", ec), end; !ec && it != end; it.increment(ec)) {
    fs::path const path = it->path() / "meta.json";
    std::string text;
    if (!core::read_file_text(path.c_str(), text)) continue;
    auto meta = store::parse_layout_meta(text);
    if (!meta) return fail(fmt::format("{}: {}", path.string(), meta.error().to_core().display()));
    meta->wall_seconds = 0;
    zero_seconds(meta->giant);
    zero_seconds(meta->fringe);
    zero_seconds(meta->projection);
    auto out = store::layout_meta_to_text(*meta);
    if (!out) return fail(out.error().to_core().display());
    if (auto w = store::rewrite_derived_meta(it->path(), *out); !w) return fail(w.error().display());
  }
  return 0;
}

int run(std::vector<std::string_view> const& args) {
  if (args.size() == 3 && args[0] == "tables") {
    auto s = sample_arg(args[1]);
    return s ? tables(*s, args[2]) : fail(fmt::format("unknown sample `{}`", args[1]));
  }
  if (args.size() == 3 && args[0] == "view") {
    auto s = sample_arg(args[1]);
    return s ? view(*s, args[2]) : fail(fmt::format("unknown sample `{}`", args[1]));
  }
  if (args.size() == 2 && args[0] == "settle") return settle(args[1]);
  return fail("usage: orbel-samples tables SAMPLE FOLDER | view SAMPLE BUNDLE | settle BUNDLE");
}

}  // namespace
}  // namespace orbel::samples

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return orbel::samples::run(args);
}
