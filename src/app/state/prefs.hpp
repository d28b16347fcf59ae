#pragma once
// The per-user preferences, "prefs.json" in the configuration folder. The
// reader is strict (a duplicate key, a wrong type, an out-of-range number or
// trailing text rejects the whole file and gives the defaults); saving
// replaces the file durably, so a crash or a full disk never resets them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::app {

struct Prefs {
  std::vector<std::filesystem::path> recent;  // newest first, at most 10
  bool record_sessions = true;
  std::optional<bool> update_checks;
  std::uint32_t launches = 0;
  std::uint64_t last_update_check = 0;
  bool tour_offered = false;
  bool tour_done = false;
  bool operator==(Prefs const&) const = default;
};

inline constexpr std::size_t kRecentLimit = 10;

// The record of a file's text; none when the text is rejected.
std::optional<Prefs> parse_prefs(std::string_view text);
// The file's text: pretty-printed, keys in field order, no final newline.
// Recent paths that are not valid UTF-8 are left out.
std::string prefs_text(Prefs const& prefs);

// Reads the file in the configuration folder; never fails.
Prefs load_prefs();
// Writes the whole record; a failure is logged as a warning
// ("preferences not saved to {}: {}") and the old file stays intact.
void save_prefs(Prefs const& prefs);

// What went wrong with the file, in words for the person: a file there that
// could not be read (its settings were not taken), or a save that failed
// (changes last only until Orbel quits). None while both went well. Any
// thread; the window tells it once.
std::optional<std::string> prefs_trouble();

// Why a folder cannot be written, in words: a read-only file system, no
// permission, a full disk, a file in its place; else the failure table's
// words for the error.
std::string unwritable_folder_words(std::filesystem::path const& folder, std::error_code const& ec);
// The same from an errno value; none only for 0.
std::optional<std::string> folder_refusal_words(std::filesystem::path const& folder, int error_code);
// Puts `path` (canonical when it resolves) at the front, without duplicates,
// keeps 10, then saves.
void remember_recent(Prefs& prefs, std::filesystem::path const& path);
void clear_recent(Prefs& prefs);
// Takes `path` out of Recent (by place, as `remember_recent` compares), then
// saves; whether it was there.
bool forget_recent(Prefs& prefs, std::filesystem::path const& path);
// A Recent entry whose bundle is gone: no folder is at its path any more
// (moved, renamed or deleted).
bool recent_bundle_missing(std::filesystem::path const& path);

}  // namespace orbel::app
