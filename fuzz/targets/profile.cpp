// A stored access profile, as the control service reads it from the agent
// folder: the input is <agent folder>/profiles/fuzz.json. Either it is in
// force (and then it is the profile load_profile gives, it saves, and the
// saved file reads back equal), or load_profile gives the default profile
// and profile_file_problem says why, naming the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control_api/profile.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

std::filesystem::path const& agent_folder() {
  static const std::filesystem::path dir = [] {
    auto d = fuzz::scratch_dir() / "agent";
    std::filesystem::create_directories(d / "profiles");
    ::setenv("ORBEL_AGENT_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto const& agent = agent_folder();
  // ORBEL_FUZZ_SEEDS_TO=<folder> writes profiles as the window saves them.
  static bool const seeded = [] {
    if (char const* to = std::getenv("ORBEL_FUZZ_SEEDS_TO")) {
      control_api::Profile full = control_api::default_profile("fuzz");
      full.enabled = true;
      full.access = control_api::AccessLevel::Export;
      full.datasets = {"7f422d96a6419ec16c853c1a18e8e54a"};
      full.hidden_fields = {"prop:secret", "email"};
      full.previews = false;
      full.max_memory_bytes = 1ull << 30;
      std::ofstream(std::filesystem::path(to) / "default.json")
          << control_api::profile_text(control_api::default_profile("fuzz"));
      std::ofstream(std::filesystem::path(to) / "full.json") << control_api::profile_text(full);
    }
    return true;
  }();
  (void)seeded;
  fuzz::write_scratch("agent/profiles/fuzz.json", data, size);
  control_api::Profile const loaded = control_api::load_profile("fuzz");
  auto const problem = control_api::profile_file_problem("fuzz");
  if (problem) {
    if (!(loaded == control_api::default_profile("fuzz")))
      fuzz::fuzz_fault("a profile file that is not in force changed the profile: " + *problem);
    if (problem->find("fuzz.json") == std::string::npos) fuzz::fuzz_fault("a profile's problem names no file");
    return 0;
  }
  if (loaded.name != "fuzz") fuzz::fuzz_fault("a profile in force names another profile");
  std::vector<std::string> const fields{"secret", "email", "name"};
  (void)control_api::hidden_field_warnings(loaded, fields);
  (void)control_api::withheld_fields(loaded.hidden_fields, fields);
  for (auto const& id : loaded.datasets) (void)control_api::profile_admits_dataset(loaded, id);
  if (!control_api::save_profile(loaded)) fuzz::fuzz_fault("a profile in force does not save");
  if (control_api::profile_file_problem("fuzz")) fuzz::fuzz_fault("a saved profile is not in force");
  if (!(control_api::load_profile("fuzz") == loaded)) fuzz::fuzz_fault("a saved profile reads back different");
  (void)agent;
  return 0;
}
