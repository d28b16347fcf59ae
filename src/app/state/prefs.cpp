#include "app/state/prefs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/durable.hpp"
#include "core/folders.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kKeys[] = {"recent",       "record_sessions", "update_checks", "launches",
                                      "last_update_check", "tour_offered",    "tour_done"};

// Component by component, so a trailing or doubled separator makes no
// difference.
bool same_path(fs::path const& a, fs::path const& b) {
  auto parts = [](fs::path const& p) {
    std::vector<fs::path> out;
    for (auto const& c : p)
      if (!c.empty()) out.push_back(c);
    return out;
  };
  return parts(a) == parts(b);
}

// Takes one field's value; false rejects the file.
bool take_field(Prefs& p, std::size_t index, json::Value const& v) {
  switch (index) {
    case 0: {
      auto const* items = v.as_array();
      if (!items) return false;
      p.recent.clear();
      // Every entry must be a text; only the newest kRecentLimit places are
      // kept (a place listed twice once), so a file grown by hand or by
      // another program is written back at the list's length.
      for (auto const& item : *items) {
        auto const* s = item.as_string();
        if (!s) return false;
        fs::path const entry(*s);
        if (p.recent.size() < kRecentLimit &&
            std::none_of(p.recent.begin(), p.recent.end(), [&](fs::path const& q) { return same_path(q, entry); }))
          p.recent.push_back(entry);
      }
      return true;
    }
    case 1:
    case 5:
    case 6: {
      auto const* b = v.as_bool();
      if (!b) return false;
      (index == 1 ? p.record_sessions : index == 5 ? p.tour_offered : p.tour_done) = *b;
      return true;
    }
    case 2:
      if (v.is_null()) {
        p.update_checks.reset();
        return true;
      }
      if (auto const* b = v.as_bool()) {
        p.update_checks = *b;
        return true;
      }
      return false;
    case 3: {
      auto const* u = v.as_unsigned();
      if (!u || *u > 0xFFFF'FFFFull) return false;
      p.launches = static_cast<std::uint32_t>(*u);
      return true;
    }
    case 4: {
      auto const* u = v.as_unsigned();
      if (!u) return false;
      p.last_update_check = *u;
      return true;
    }
    default: return false;
  }
}

std::optional<fs::path> prefs_path() {
  auto dir = core::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "prefs.json";
}

}  // namespace

std::optional<Prefs> parse_prefs(std::string_view text) {
  auto value = json::parse_buffered(text);
  if (!value) return std::nullopt;
  Prefs p;
  if (auto const* object = value->as_object()) {
    std::set<std::string_view> seen;
    for (auto const& [key, v] : object->members()) {
      if (!seen.insert(key).second) return std::nullopt;
      auto const found = std::find(std::begin(kKeys), std::end(kKeys), key);
      if (found == std::end(kKeys)) continue;
      if (!take_field(p, static_cast<std::size_t>(found - std::begin(kKeys)), v)) return std::nullopt;
    }
    return p;
  }
  if (auto const* items = value->as_array()) {
    if (items->size() > std::size(kKeys)) return std::nullopt;
    for (std::size_t i = 0; i < items->size(); ++i)
      if (!take_field(p, i, (*items)[i])) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

std::string prefs_text(Prefs const& p) {
  std::string out = "{\n  \"recent\": ";
  std::vector<std::string> recent;
  for (auto const& r : p.recent)
    if (core::is_valid_utf8(r.native())) recent.push_back(r.native());
  if (recent.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < recent.size(); ++i) {
      out += "    ";
      json::append_string(out, recent[i]);
      out += i + 1 < recent.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += fmt::format(",\n  \"record_sessions\": {},\n  \"update_checks\": {},\n  \"launches\": {},\n"
                     "  \"last_update_check\": {},\n  \"tour_offered\": {},\n  \"tour_done\": {}\n}}",
                     p.record_sessions, p.update_checks ? (*p.update_checks ? "true" : "false") : "null", p.launches,
                     p.last_update_check, p.tour_offered, p.tour_done);
  return out;
}

namespace {

struct Trouble {
  std::mutex mutex;
  std::optional<std::string> reading, saving;
};
Trouble& trouble() {
  static Trouble t;
  return t;
}
void set_trouble(std::optional<std::string> Trouble::*which, std::optional<std::string> text) {
  std::lock_guard lock(trouble().mutex);
  trouble().*which = std::move(text);
}

}  // namespace

std::optional<std::string> folder_refusal_words(fs::path const& folder, int error_code) {
  if (error_code == 0) return std::nullopt;
  std::string const where = core::path_text(folder);
  switch (error_code) {
    case EROFS: return fmt::format("{} is on a read-only file system", where);
    case EACCES:
    case EPERM: return fmt::format("{} may not be written to (no permission)", where);
    case ENOSPC:
    case EDQUOT: return fmt::format("the disk holding {} is full", where);
    default: break;
  }
  // A file where the folder belongs fails as "not a directory" or "exists".
  if (store::path_state(folder) == store::PathState::File)
    return fmt::format("{} is a file where a folder belongs; move the file away or remove it", where);
  store::SystemWords const words = store::system_words(error_code);
  return fmt::format("{} {}. {}", where, words.what, words.todo);
}

std::string unwritable_folder_words(fs::path const& folder, std::error_code const& ec) {
  return folder_refusal_words(folder, ec.value())
      .value_or(fmt::format("{} cannot be written to ({})", core::path_text(folder), ec.message()));
}

std::optional<std::string> prefs_trouble() {
  std::lock_guard lock(trouble().mutex);
  // A file that could not be read is told once, and first: the saves that
  // follow at start (the launch count) may fail too, and their words must
  // not hide why the settings were not taken.
  if (trouble().reading) return std::exchange(trouble().reading, std::nullopt);
  return trouble().saving;
}

Prefs load_prefs() {
  auto path = prefs_path();
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  // No file: a first start, not a trouble.
  if (!in) {
    set_trouble(&Trouble::reading, std::nullopt);
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  auto parsed = parse_prefs(s.str());
  in.close();
  if (parsed) {
    set_trouble(&Trouble::reading, std::nullopt);
    return *parsed;
  }
  // The log keeps its silence about the file's contents; the person is told
  // once why Recent and the answered questions are gone. The file is kept
  // aside, not overwritten by the defaults, so that its entries can be taken
  // back by hand.
  fs::path aside = *path;
  aside.replace_filename("prefs.damaged.json");
  std::error_code ec;
  // Only a file is kept aside: a folder in its place is left where it is
  // (saving then fails and says so).
  if (store::path_state(*path) == store::PathState::Folder) {
    set_trouble(&Trouble::reading,
                fmt::format("Orbel could not read its preferences: {} is a folder where its preferences file "
                            "belongs. It starts with the defaults, so Recent is empty; move the folder away so "
                            "that its settings can be saved",
                            core::path_text(*path)));
    return Prefs{};
  }
  if (fs::is_regular_file(*path, ec)) fs::rename(*path, aside, ec);
  else ec = std::make_error_code(std::errc::is_a_directory);
  std::string const kept = ec ? std::string("it is left as it is")
                              : fmt::format("the file is kept as {}", core::path_text(aside));
  set_trouble(&Trouble::reading,
              fmt::format("Orbel could not read its preferences ({} is damaged, cut short or empty): it starts "
                          "with the defaults, so Recent is empty; {}",
                          core::path_text(*path), kept));
  return Prefs{};
}

void save_prefs(Prefs const& prefs) {
  auto path = prefs_path();
  if (!path) return;
  auto failed = [&](std::string const& words) {
    set_trouble(&Trouble::saving, fmt::format("Orbel cannot save its preferences: {}; changes last until Orbel quits",
                                              words));
  };
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) {
    core::log_warn("orbel_app::prefs", "preferences not saved to {}: {}", path->string(), ec.message());
    failed(unwritable_folder_words(path->parent_path(), ec));
    return;
  }
  if (auto written = core::write_file_durable(*path, prefs_text(prefs)); !written) {
    core::log_warn("orbel_app::prefs", "preferences not saved to {}: {}", path->string(), written.error().display());
    auto const& sys = written.error().system_error();
    failed(sys ? unwritable_folder_words(path->parent_path(), std::error_code(sys->code, std::generic_category()))
               : written.error().display());
    return;
  }
  set_trouble(&Trouble::saving, std::nullopt);
}

void remember_recent(Prefs& prefs, fs::path const& path) {
  std::error_code ec;
  fs::path entry = fs::canonical(path, ec);
  if (ec) entry = path;
  std::erase_if(prefs.recent, [&](fs::path const& p) { return same_path(p, entry); });
  prefs.recent.insert(prefs.recent.begin(), entry);
  if (prefs.recent.size() > kRecentLimit) prefs.recent.resize(kRecentLimit);
  save_prefs(prefs);
}

void clear_recent(Prefs& prefs) {
  prefs.recent.clear();
  save_prefs(prefs);
}

bool forget_recent(Prefs& prefs, fs::path const& path) {
  if (std::erase_if(prefs.recent, [&](fs::path const& p) { return same_path(p, path); }) == 0) return false;
  save_prefs(prefs);
  return true;
}

bool recent_bundle_missing(fs::path const& path) {
  // Only what the system says is not there: a bundle behind a folder the
  // user may not enter is there, and opening it says why it cannot be read.
  return store::path_state(path) != store::PathState::Folder &&
         store::path_state(path) != store::PathState::Unreachable;
}

}  // namespace orbel::app
