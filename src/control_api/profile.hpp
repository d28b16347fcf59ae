#pragma once
// Access profiles: whether agents may connect under a name at all, how far
// they may go (the access level), which datasets and fields they may see,
// whether they may receive preview images and how much memory their jobs may
// claim. One profile per name lives in <agent folder>/profiles/<name>.json;
// its credential is a separate file (agent_files.hpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control_api/error.hpp"
#include "core/error.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// Ordered: a level admits everything a lower level admits.
enum class AccessLevel : std::uint8_t { Inspect, Assist, Export };

std::string_view access_level_name(AccessLevel level);

inline constexpr std::uint64_t kDefaultMaxMemoryBytes = std::uint64_t{1} << 33;  // 8 GiB

struct Profile {
  std::string name;
  bool enabled = false;
  AccessLevel access = AccessLevel::Assist;
  std::vector<std::string> datasets;       // dataset ids; empty admits every dataset
  std::vector<std::string> hidden_fields;  // field names withheld from agents
  bool previews = true;
  std::uint64_t max_memory_bytes = kDefaultMaxMemoryBytes;

  bool operator==(const Profile&) const = default;
};

// The profile in force when none can be read: access switched off, assist,
// no restrictions, previews on, 8 GiB.
Profile default_profile(std::string name);

// <agent folder>/profiles/<name>.json after the name rule; a bad name is the
// validation error of check_profile_name, no agent folder "no per-user data
// directory". Nothing is created.
core::Result<std::filesystem::path> profile_path(std::string_view name);

// The stored profile of that name, or its default profile on any failure
// (bad name, no agent folder, missing or unreadable file, a file that does not
// decode, or one whose `name` is not `name` byte for byte). Never fails.
Profile load_profile(std::string_view name);

// Why the stored file of profile `name` is not in force, as "{path}: {why}":
// it exists but cannot be read, does not decode (the decoder's message with
// its line and column), or names another profile. None when there is no file
// (or no agent folder) and when load_profile uses it.
std::optional<std::string> profile_file_problem(std::string_view name);
// The same, as an agent may be told it: the file is named as
// "profiles/<name>.json", never by its absolute path.
std::optional<std::string> profile_file_problem_for_agents(std::string_view name);

// One version of a profile's file, to tell that it changed: none when there
// is no file (or no agent folder).
struct ProfileFileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const ProfileFileStamp&) const = default;
};
std::optional<ProfileFileStamp> profile_file_stamp(std::string_view name);

// The profile file's text: pretty JSON, two-space indentation, all seven keys
// in declaration order.
std::string profile_text(const Profile& profile);

// Writes profile_text privately to its path, after making the profiles folder
// private. A bad name or no agent folder is "invalid profile name or no data
// directory" with nothing written; folder and write errors are returned.
core::Status save_profile(const Profile& profile);

// Exact byte comparisons.
bool profile_admits_dataset(const Profile& profile, std::string_view dataset_id);

// The warning of a window's orbel_sessions answer when it has a dataset open
// that the caller's profile does not admit: the adapter tells that apart from
// a window without a dataset, since the user's remedy differs.
inline constexpr std::string_view kDatasetNotCoveredWarning = "the open dataset is not covered by this profile";
// The field a profile entry names, read as views and scripts read a
// property: "prop:<name>" and a bare name both name the field <name>.
std::string_view profile_field_key(std::string_view entry);
// How a hidden name meets a field's name: the same field (its key equal to
// the name in Unicode normalization form C), or a near name, the same only as
// skeletons (name_skeleton.hpp: case, spaces, normal form, look-alike
// letters), which withholds the field rather than leaving it served.
enum class HiddenNameMatch : std::uint8_t { None, Same, Near };
HiddenNameMatch hidden_name_match(std::string_view hidden, std::string_view field);
// Whether some hidden name meets `field`.
bool profile_hides_field(const Profile& profile, std::string_view field);
// The names of `fields` (as the dataset spells them) that the hidden names meet.
std::vector<std::string> withheld_fields(std::span<const std::string> hidden, std::span<const std::string> fields);
// What the user should hear about the profile's hidden fields on a dataset
// whose fields (node and edge) are `fields`: an entry that names no field
// ("hidden field `{}` is not a field of this dataset"), and one that meets a
// field only as a near name, which it withholds ("hidden field `{}` differs
// from the dataset's field `{}` only in case, spaces, normal form or
// look-alike letters; `{}` is withheld").
std::vector<std::string> hidden_field_warnings(const Profile& profile, std::span<const std::string> fields);
// The one wording of a profile entry that meets a dataset's field only as a
// near name: "hidden field `{entry}` differs from the dataset's field
// `{field}` only in case, spaces, normal form or look-alike letters". The
// warnings above, doctor and every route's refusal say it so.
std::string near_name_note(std::string_view entry, std::string_view field);
// How the warning of an entry that names no field, and withholds nothing, ends.
inline constexpr std::string_view kNoSuchFieldWarning = "is not a field of this dataset";

// Admission of one tool call. `tool_minimum` is the tool's minimum level from
// the tool table; a tool without a row (none) needs export. A refusal is
// ACCESS_DENIED naming the tool, both levels and the profile.
std::expected<void, ControlError> admit_tool(const Profile& profile, std::string_view tool,
                                             std::optional<AccessLevel> tool_minimum);

// The profile's other refusals, applied where the matching work happens.
ControlError dataset_not_authorized_error();
ControlError field_withheld_error(std::string_view field, std::optional<std::string> field_path = std::nullopt);
// The refusal of a field an agent names, the same on every route: ACCESS_DENIED
// "field `{name}` is withheld by this profile" when a hidden entry meets the
// name, followed by "; " and near_name_note when only a near entry meets it
// and the name is one of the dataset's `fields`; none when nothing hides it.
std::optional<ControlError> withheld_field_refusal(std::span<const std::string> hidden,
                                                  std::span<const std::string> fields, std::string_view name,
                                                  std::optional<std::string> field_path = std::nullopt);
ControlError previews_not_allowed_error();
// Retryable: the same call with a smaller limit can pass.
ControlError memory_limit_error(std::uint64_t max_memory_bytes,
                                std::optional<std::string> field_path = std::nullopt);

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::AccessLevel> {
  using L = control_api::AccessLevel;
  static constexpr auto choice = json::choices<L>(
      "AccessLevel", {json::alt("inspect", L::Inspect), json::alt("assist", L::Assist), json::alt("export", L::Export)});
};

template <>
struct Describe<control_api::Profile> {
  using P = control_api::Profile;
  static constexpr auto record = json::record<P>(
      "Profile", json::field("name", &P::name), json::field("enabled", &P::enabled),
      json::field("access", &P::access), json::field("datasets", &P::datasets).or_default(),
      json::field("hidden_fields", &P::hidden_fields).or_default(),
      json::field("previews", &P::previews).defaults_to(+[] { return true; }),
      json::field("max_memory_bytes", &P::max_memory_bytes).defaults_to(+[] {
        return control_api::kDefaultMaxMemoryBytes;
      })).deny_unknown_fields();
};

}  // namespace orbel::json
