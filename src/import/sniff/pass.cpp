// One pass of the sniffer: its stages in the order each needs the ones
// before it.
#include <string>

#include "import/sniff/state.hpp"

namespace orbel::import::sniff {

namespace {

// Order matters: find_row_index erases an index column from the header and rows and lowers the
// width, so the field numbers place_endpoints then sets count without it, and type_ids and
// name_endpoints read those numbers.
constexpr Stage kStages[] = {
    cut_sample,           check_encoding,     read_lines,     take_missing_words, find_comment_bytes,
    read_header_comments, read_direction,     gather_data,    read_excel_sep,     refuse_other_formats,
    read_dict_form,       choose_delimiter,   compare_space_readings, check_width, split_rows,
    skip_title,           skip_repeated_header, refuse_count_line, take_number_forms, find_header_row,
    find_row_index,       place_endpoints,    type_ids,       type_columns,       name_endpoints,
};

}  // namespace

std::expected<Dialect, std::string> sniff_pass(std::string_view sample, std::string_view file_name,
                                               SniffOptions const& options, CommentShape const* shape) {
  SniffState s{.sample = sample, .file_name = file_name, .options = options, .shape = shape};
  // The first stage to fail ends the pass with its error; the dialect filled in so far is dropped
  // with the state.
  for (Stage stage : kStages)
    if (auto done = stage(s); !done) return std::unexpected(std::move(done).error());
  // A member is not moved implicitly on return, so without std::move the dialect would be copied.
  return std::move(s.d);
}

}  // namespace orbel::import::sniff
