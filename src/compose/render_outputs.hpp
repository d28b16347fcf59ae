#pragma once
// Every file a render of a composition writes, as the destination gate's
// rows: the picture (or the film's folder of frames) and the report beside
// it. The command-line program and the window declare their renders' outputs
// through this one list, so both pass the gate with the same files.
#include <filesystem>
#include <string_view>
#include <vector>

#include "store/destination_gate.hpp"

namespace orbel::compose {

std::vector<store::Written> render_outputs(std::filesystem::path const& output, bool film, std::string_view option);

}  // namespace orbel::compose
