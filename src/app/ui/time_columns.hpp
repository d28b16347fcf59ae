#pragma once
// Whether a timestamp column's values carry a time of day, decided once per
// column by one pass over it and kept for the life of the program, so that
// every value of a column is shown in one form: a column of whole UTC days
// reads as dates, one where any value has a time of day reads as date-times
// throughout (a value at midnight among them included). UI thread or any
// thread; the pass runs at the first question about a column.
#include <string_view>

#include "store/dataset.hpp"

namespace orbel::app::ui {

// True when some value of the timestamp column `field` is not at a whole
// UTC day in the column's unit, or when the column cannot be read; false for
// a column of whole days, a column without values and a field that is not
// a timestamp column.
bool timestamp_column_has_time_of_day(store::Dataset const& dataset, store::PropertyEntity entity,
                                      std::string_view field);

}  // namespace orbel::app::ui
