#pragma once
// The orbel-graph commands around the stored node embedding: `similar` (the
// nodes most like one node), `index` (builds the similarity index beside the
// embedding, under the bundle's writer lock) and `suggest` (two-hop link
// suggestions ranked by Adamic-Adar).

#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

CommandOutcome similar_command(Similar const& args, CommandContext const& context);
CommandOutcome index_command(Index const& args, CommandContext const& context);
CommandOutcome suggest_command(Suggest const& args, CommandContext const& context);

}  // namespace orbel::cli
