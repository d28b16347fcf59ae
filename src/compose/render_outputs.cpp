/*
 * Builds the two rows of one render, the output first and then its report, whose row also carries
 * the output's path.
 */
#include "compose/render_outputs.hpp"

#include "compose/still_job.hpp"
#include "compose/video_job.hpp"

namespace orbel::compose {

std::vector<store::Written> render_outputs(std::filesystem::path const& output, bool film, std::string_view option) {
  std::vector<store::Written> rows;
  rows.push_back({output, film ? store::WriteKind::Film : store::WriteKind::File, option, {}, {}});
  // Set on the film's row only; a still keeps the member's default.
  if (film) rows.back().own_film = holds_only_a_film;
  rows.push_back({render_report_path(output), store::WriteKind::Description, option, output, {}});
  return rows;
}

}  // namespace orbel::compose
