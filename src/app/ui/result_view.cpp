/*
 * Draws a row for each node column, under its index in the full column list, and then the result's
 * footer.
 */
#include "app/ui/result_view.hpp"

#include "app/ui/result_rows.hpp"

namespace orbel::app::ui {

void result_view(analysis::Meta const& meta, std::optional<std::string>& colour_request) {
  for (std::size_t i = 0; i < meta.columns.size(); ++i) {
    if (meta.columns[i].entity != analysis::ColumnEntity::Node) continue;
    result_column_row(colour_request, i, meta, meta.columns[i]);
  }
  result_footer(meta);
}

}  // namespace orbel::app::ui
