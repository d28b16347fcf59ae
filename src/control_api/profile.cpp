/*
 * Finds, reads and saves access profiles, and decides what a profile lets an agent do. Reading has
 * one path: profile_path checks the name, read_stored_profile tells a missing file from a faulty
 * one, load_profile answers both with the default profile, and profile_file_problem reports just
 * the fault. The deciding functions keep no state and work on the profile or name lists passed in.
 * Their hidden-field answers all rest on hidden_name_match, so warnings and refusals agree on what
 * is withheld.
 */
#include "control_api/profile.hpp"

#include <algorithm>

#include <sys/stat.h>

#include <fmt/format.h>

#include "control_api/agent_files.hpp"
#include "control_api/name_skeleton.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "core/utf8.hpp"

namespace orbel::control_api {

namespace fs = std::filesystem;

std::string_view access_level_name(AccessLevel level) {
  // The enumerator's value is the index, so the alternatives in Describe<AccessLevel> must stay in
  // enumerator order: Export is 2 and finds "export".
  return json::Describe<AccessLevel>::choice.names[static_cast<std::size_t>(level)];
}

Profile default_profile(std::string name) {
  Profile p;
  p.name = std::move(name);
  return p;
}

core::Result<fs::path> profile_path(std::string_view name) {
  // The name becomes part of a file path, so it is checked before any path is built from it.
  if (auto st = check_profile_name(name); !st) return std::unexpected(std::move(st).error());
  auto agent = core::agent_dir();
  if (!agent) return std::unexpected(core::CoreError::message("no per-user data directory"));
  return *agent / "profiles" / fmt::format("{}.json", name);
}

std::optional<ProfileFileStamp> profile_file_stamp(std::string_view name) {
  auto path = profile_path(name);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;
  // Seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
  auto ns = [](timespec const& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  // Size and modification time alone can miss an edit of equal length whose time was set back. The
  // change time moves in that case too, and the inode tells a file put in the old one's place.
  return ProfileFileStamp{static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim),
                          static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// The stored profile; none without a file; the problem's text otherwise.
std::expected<std::optional<Profile>, std::string> read_stored_profile(std::string_view name) {
  auto path = profile_path(name);
  // A bad name or a missing agent folder counts as "no file" and not as a problem, so
  // profile_file_problem stays silent about it.
  if (!path) return std::optional<Profile>();
  std::error_code ec;
  // exists() also returns false when the check itself fails. With `ec` set the code goes on to the
  // read, whose error then gives the reason, instead of passing the file off as missing.
  if (!fs::exists(*path, ec) && !ec) return std::optional<Profile>();
  std::string text;
  if (!core::read_file_text(path->c_str(), text))
    return std::unexpected(fmt::format("{}: {}", path->string(), core::last_io_error_at(*path).display()));
  // A byte-order mark is not JSON: said as such, not as the parser's first column.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(fmt::format("{}: the file begins with a byte-order mark (U+FEFF); save it as UTF-8 without one",
                                       path->string()));
  auto stored = json::read<Profile>(text);
  if (!stored) return std::unexpected(fmt::format("{}: {}", path->string(), stored.error().display()));
  // A file that names another profile is not this profile's: the profile in
  // force, its credential and the file the next save writes stay `name`'s.
  if (stored->name != name)
    return std::unexpected(
        fmt::format("{}: the file names profile `{}`, not `{}`", path->string(), stored->name, name));
  return std::optional<Profile>(std::move(*stored));
}

}  // namespace

Profile load_profile(std::string_view name) {
  auto stored = read_stored_profile(name);
  // The outer test catches a faulty file, the inner one a missing file. The default profile
  // restricts no datasets or fields; its `enabled` being false is what keeps access off.
  if (!stored || !*stored) return default_profile(std::string(name));
  return std::move(**stored);
}

std::optional<std::string> profile_file_problem(std::string_view name) {
  auto stored = read_stored_profile(name);
  if (stored) return std::nullopt;
  return std::move(stored).error();
}

std::optional<std::string> profile_file_problem_for_agents(std::string_view name) {
  auto problem = profile_file_problem(name);
  auto path = profile_path(name);
  if (!problem || !path) return problem;
  // The absolute path names the user's home; the agent folder's own name for
  // the file is what the user needs to find it.
  const std::string absolute = path->string();
  const std::string relative = fmt::format("profiles/{}.json", name);
  // The search resumes after the inserted text, so replaced parts are not scanned again. Every
  // occurrence is handled because the I/O error's own text is built from the path as well.
  for (auto at = problem->find(absolute); at != std::string::npos; at = problem->find(absolute, at + relative.size()))
    problem->replace(at, absolute.size(), relative);
  return problem;
}

std::string profile_text(const Profile& profile) {
  // Only a path that is not UTF-8 can fail a writer; a profile holds texts.
  auto text = json::write_pretty(profile);
  return text ? std::move(*text) : std::string();
}

core::Status save_profile(const Profile& profile) {
  auto path = profile_path(profile.name);
  if (!path) return std::unexpected(core::CoreError::message("invalid profile name or no data directory"));
  // The folder comes first because the file is written into it; if it cannot be made private, the
  // save ends before any profile text is written.
  if (auto st = core::ensure_private_dir(path->parent_path()); !st) return st;
  return write_private_file_atomic(*path, profile_text(profile));
}

bool profile_admits_dataset(const Profile& profile, std::string_view dataset_id) {
  return profile.datasets.empty() || std::ranges::find(profile.datasets, dataset_id) != profile.datasets.end();
}

namespace {

constexpr std::string_view kPropPrefix = "prop:";

}  // namespace

std::string_view profile_field_key(std::string_view entry) {
  // One prefix is removed at most: "prop:prop:x" becomes "prop:x". The result is a view into the
  // caller's text and must not outlive it.
  if (entry.starts_with(kPropPrefix)) entry.remove_prefix(kPropPrefix.size());
  return entry;
}

HiddenNameMatch hidden_name_match(std::string_view hidden, std::string_view field) {
  auto const key = profile_field_key(hidden);
  // Same has to be tested before Near, since equal names have equal skeletons too. A composed and
  // a decomposed "é" are Same here, while "Salary" against "salary" only gets to Near. Just the
  // hidden entry loses its prefix; `field` is compared as given.
  if (key == field || core::nfc(key) == core::nfc(field)) return HiddenNameMatch::Same;
  if (name_skeleton(key) == name_skeleton(field)) return HiddenNameMatch::Near;
  return HiddenNameMatch::None;
}

bool profile_hides_field(const Profile& profile, std::string_view field) {
  return std::ranges::any_of(profile.hidden_fields, [&](std::string const& hidden) {
    return hidden_name_match(hidden, field) != HiddenNameMatch::None;
  });
}

std::vector<std::string> withheld_fields(std::span<const std::string> hidden, std::span<const std::string> fields) {
  std::vector<std::string> out;
  // The result keeps the order of `fields`, and a field met by several hidden entries is still
  // listed once.
  for (auto const& f : fields)
    if (std::ranges::any_of(hidden, [&](std::string const& h) { return hidden_name_match(h, f) != HiddenNameMatch::None; }))
      out.push_back(f);
  return out;
}

std::string near_name_note(std::string_view entry, std::string_view field) {
  return fmt::format("hidden field `{}` differs from the dataset's field `{}` only in case, spaces, normal form or "
                     "look-alike letters",
                     visible_name(entry), field);
}

std::vector<std::string> hidden_field_warnings(const Profile& profile, std::span<const std::string> fields) {
  std::vector<std::string> out;
  for (auto const& hidden : profile.hidden_fields) {
    bool same = false;
    std::vector<std::string_view> near;
    for (auto const& f : fields) {
      auto const match = hidden_name_match(hidden, f);
      same = same || match == HiddenNameMatch::Same;
      if (match == HiddenNameMatch::Near) near.push_back(f);
    }
    // Near fields are reported even when another field matches exactly, because they are withheld
    // as well. With fields `salary` and `Salary`, the entry `salary` gives one warning, about
    // `Salary`.
    for (auto const f : near) out.push_back(fmt::format("{}; `{}` is withheld", near_name_note(hidden, f), f));
    // An entry with a near match does withhold something, so this warning is kept for entries that
    // meet no field at all.
    if (!same && near.empty()) out.push_back(fmt::format("hidden field `{}` {}", visible_name(hidden), kNoSuchFieldWarning));
  }
  return out;
}

std::expected<void, ControlError> admit_tool(const Profile& profile, std::string_view tool,
                                             std::optional<AccessLevel> tool_minimum) {
  const AccessLevel needed = tool_minimum.value_or(AccessLevel::Export);
  // The comparison relies on the enumerators rising with the rights they grant. An Assist profile
  // (1) passes a tool that needs Inspect (0), but not a tool without a minimum, which needs Export
  // (2).
  if (profile.access >= needed) return {};
  ControlError e;
  e.code = ErrorCode::AccessDenied;
  e.message = fmt::format("`{}` needs {} access; profile `{}` grants {}", tool, access_level_name(needed),
                          profile.name, access_level_name(profile.access));
  e.recovery = "The user can raise the access level in Orbel (File ▸ Agent Access).";
  return std::unexpected(std::move(e));
}

namespace {

ControlError denied(std::string message, std::optional<std::string> field_path = std::nullopt) {
  ControlError e;
  e.code = ErrorCode::AccessDenied;
  e.message = std::move(message);
  e.field_path = std::move(field_path);
  return e;
}

}  // namespace

ControlError dataset_not_authorized_error() { return denied("this profile is not authorized for the open dataset"); }

ControlError field_withheld_error(std::string_view field, std::optional<std::string> field_path) {
  return denied(fmt::format("field `{}` is withheld by this profile", field), std::move(field_path));
}

std::optional<ControlError> withheld_field_refusal(std::span<const std::string> hidden,
                                                  std::span<const std::string> fields, std::string_view name,
                                                  std::optional<std::string> field_path) {
  std::optional<std::string_view> near;
  for (auto const& entry : hidden) {
    auto const match = hidden_name_match(entry, name);
    if (match == HiddenNameMatch::Same) return field_withheld_error(name, std::move(field_path));
    // The loop goes on after a near match because a later entry may be the exact one, which gets
    // the plain refusal. With the entries `Salary` and `salary`, the name `salary` is near the
    // first and the same as the second. Only the first near entry is kept for the note.
    if (match == HiddenNameMatch::Near && !near) near = entry;
  }
  if (!near) return std::nullopt;
  auto refusal = field_withheld_error(name, std::move(field_path));
  // A name the dataset lacks is withheld as the field it resembles, with no word of which one.
  if (std::ranges::find(fields, name) != fields.end())
    refusal.message = fmt::format("{}; {}", refusal.message, near_name_note(*near, name));
  return refusal;
}

ControlError previews_not_allowed_error() { return denied("this profile does not allow image previews"); }

ControlError memory_limit_error(std::uint64_t max_memory_bytes, std::optional<std::string> field_path) {
  ControlError e;
  e.code = ErrorCode::ResourceLimit;
  // The limit is printed as a plain byte count, so the default of 8 GiB reads 8589934592.
  e.message = fmt::format("the profile allows at most {} bytes", max_memory_bytes);
  e.retryable = true;
  e.field_path = std::move(field_path);
  return e;
}

}  // namespace orbel::control_api
