/*
 * Ties the import window's override choices to the inspection of its single source.
 * refresh_source_preview has to be called after a change of source, delimiter or header, since
 * nothing here does so by itself; import_direction then reads the direction flags it left.
 */
#include "app/ui/import/import_dialog.hpp"
#include "store/failure_words.hpp"

#include <utility>
#include <variant>

namespace orbel::app::ui {

import::SniffOptions sniff_options_for(std::uint8_t delimiter_choice, std::uint8_t header_choice) {
  import::SniffOptions options;
  switch (delimiter_choice) {
    case 1: options.delimiter = import::Delimiter::Tab; break;
    case 2: options.delimiter = import::Delimiter::Comma; break;
    case 3: options.delimiter = import::Delimiter::Semicolon; break;
    case 4: options.delimiter = import::Delimiter::Pipe; break;
    case 5: options.delimiter = import::Delimiter::Whitespace; break;
    default: break;
  }
  switch (header_choice) {
    case 1: options.header = import::HeaderOption::Yes; break;
    case 2: options.header = import::HeaderOption::No; break;
    default: options.header = import::HeaderOption::Detect; break;
  }
  return options;
}

void refresh_source_preview(ImportDialog& dialog) {
  if (!dialog.source) return;
  auto inspected = import::inspect_import_source(
      *dialog.source, sniff_options_for(dialog.delimiter_choice, dialog.header_choice), kImportPreviewLimitBytes);
  if (!inspected) {
    dialog.source_preview.reset();
    dialog.error = store::failure_words(inspected.error());
    return;
  }
  // A successful inspection starts again from the file's own direction; a kind other than these
  // two leaves `directed` as it was. The variant is read before it is moved into the dialog.
  dialog.direction_chosen = false;
  if (auto const* edges = std::get_if<import::EdgeListInspection>(&*inspected)) dialog.directed = edges->directed;
  else if (auto const* graph = std::get_if<import::GraphFileSummary>(&*inspected)) dialog.directed = graph->directed;
  dialog.source_preview = std::move(*inspected);
  dialog.error.reset();
}

std::uint8_t import_direction(ImportDialog const& dialog) {
  // With two tables the flags are not consulted, as their direction travels in the table set.
  if (!dialog.source || !dialog.direction_chosen) return import::kDirectedAsSourceSays;
  return dialog.directed ? import::kDirected : import::kUndirected;
}

}  // namespace orbel::app::ui
