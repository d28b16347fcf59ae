#include "app/state/prefs.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/folders.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/log.hpp"
#include "core/unicode_space.hpp"

namespace orbel::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kKeys[] = {"recent",       "record_sessions", "update_checks", "launches",
                                      "last_update_check", "tour_offered",    "tour_done"};

// Takes one field's value; false rejects the file.
bool take_field(Prefs& p, std::size_t index, json::Value const& v) {
  switch (index) {
    case 0: {
      auto const* items = v.as_array();
      if (!items) return false;
      p.recent.clear();
      for (auto const& item : *items) {
        auto const* s = item.as_string();
        if (!s) return false;
        p.recent.emplace_back(*s);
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

Prefs load_prefs() {
  auto path = prefs_path();
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return parse_prefs(s.str()).value_or(Prefs{});
}

void save_prefs(Prefs const& prefs) {
  auto path = prefs_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) {
    core::log_warn("orbel_app::prefs", "preferences not saved to {}: {}", path->string(), ec.message());
    return;
  }
  if (auto written = core::write_file_durable(*path, prefs_text(prefs)); !written)
    core::log_warn("orbel_app::prefs", "preferences not saved to {}: {}", path->string(), written.error().display());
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

}  // namespace orbel::app
