#pragma once
// One cell of a kept column as plain text: integers in decimal; floats
// (Float16 and Float32 widened exactly to 64 bits) as the shortest digits that
// read back to that double, never with an exponent, "NaN", "inf" and "-inf";
// booleans "true" and "false"; texts verbatim; a dictionary cell as its
// value's text; a null as the caller's text. Every form reads back through
// the importers' cell conversion to the same value.

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "store/arrow/column.hpp"

namespace orbel::store::arrow {

class ValueDisplay {
 public:
  // Fails with a format error for a type without a text form (lists,
  // timestamps and every undecoded type).
  static core::Result<ValueDisplay> make(DataType const& type, std::string null_text);

  // Row `row` of `column`, which must be of the type the display was made for.
  std::string text(Column const& column, std::uint64_t row) const;
  void append(std::string& out, Column const& column, std::uint64_t row) const;

 private:
  ValueDisplay(TypeId id, std::string null_text) : id_(id), null_text_(std::move(null_text)) {}
  TypeId id_;  // for dictionaries, the value type's
  std::string null_text_;
};

}  // namespace orbel::store::arrow
