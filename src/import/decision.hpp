#pragma once
// A guess an import takes that the file does not force: a header taken or
// not, endpoint columns taken by position, lines skipped as comments, a word
// read as a missing value, a column kept as text though most of it is
// numbers. Each says what was taken, on what evidence, and the option that
// takes it otherwise; the import prints every one under its summary and
// keeps them in its report, so that a different reading is never silent.

#include <string>

namespace orbel::import {

struct Decision {
  std::string kind;    // "header", "endpoints", "comments", "missing_values", "text_column", "weight", "index", "decimal",
                       // "delimiter", "direction"
  std::string text;    // the sentence shown: the decision, its evidence and the option
  std::string option;  // the option that changes it, as typed ("--source and --target")
  bool operator==(Decision const&) const = default;
};

}  // namespace orbel::import
