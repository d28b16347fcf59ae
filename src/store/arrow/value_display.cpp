/*
 * Turns one cell of a column into text. The display is made once per column type, which settles
 * whether the type has a text form and which type its values have. Each cell is then tested for
 * null, followed through the dictionary if there is one, and appended to the caller's string.
 */
#include "store/arrow/value_display.hpp"

#include <fmt/format.h>

#include "core/plain_decimal.hpp"

namespace orbel::store::arrow {

namespace {

bool has_text_form(TypeId id) {
  if (DataType::of(id).is_integer()) return true;
  switch (id) {
    case TypeId::Bool:
    case TypeId::Float16:
    case TypeId::Float32:
    case TypeId::Float64:
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Utf8View: return true;
    default: return false;
  }
}

void append_cell(std::string& out, TypeId id, Column const& c, std::uint64_t i) {
  switch (id) {
    case TypeId::Bool: out += c.bool_at(i) ? "true" : "false"; break;
    // Read as unsigned, since values from 2^63 up have no signed 64-bit form.
    case TypeId::UInt64: fmt::format_to(std::back_inserter(out), "{}", c.value_at<std::uint64_t>(i)); break;
    case TypeId::Float16:
    case TypeId::Float32:
    case TypeId::Float64: out += core::plain_decimal(c.float_at(i)); break;
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Utf8View: out += c.text_at(i); break;
    default: fmt::format_to(std::back_inserter(out), "{}", c.int_at(i)); break;
  }
}

}  // namespace

core::Result<ValueDisplay> ValueDisplay::make(DataType const& type, std::string null_text) {
  auto id = type.id;
  // The second child is the value type. A dictionary type without exactly two children keeps its
  // own id and is refused below.
  if (id == TypeId::Dictionary && type.children.size() == 2) id = type.children[1].id;
  if (!has_text_form(id))
    return std::unexpected(core::CoreError::format(fmt::format("no text form for values of type {}", type.name())));
  return ValueDisplay(id, std::move(null_text));
}

void ValueDisplay::append(std::string& out, Column const& column, std::uint64_t row) const {
  if (column.is_null(row)) {
    out += null_text_;
    return;
  }
  if (column.type().id == TypeId::Dictionary) {
    auto const& d = column.dictionary();
    auto index = column.uint_at(row);
    // A dictionary cell can be null in two ways: the row itself, tested above, or the entry its
    // index points to.
    if (d.is_null(index))
      out += null_text_;
    else
      append_cell(out, id_, d, index);
    return;
  }
  append_cell(out, id_, column, row);
}

std::string ValueDisplay::text(Column const& column, std::uint64_t row) const {
  std::string out;
  append(out, column, row);
  return out;
}

}  // namespace orbel::store::arrow
