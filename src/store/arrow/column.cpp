/*
 * Builds and reads one in-memory column at a time, and describes its type by name and value width.
 * Appends write a cell's data first, then its validity bit, and advance the row count last,
 * because bit positions come from the count before the append. The bitmap exists only once a null
 * has been seen, so a column without nulls carries none. Readers that already hold whole buffers
 * skip the appends and hand them over in one call, which derives the null count.
 */
#include "store/arrow/column.hpp"

#include <bit>

#include <fmt/format.h>

#include "core/half_float.hpp"

namespace orbel::store::arrow {

namespace {

const char* unit_name(TimeUnit u) {
  switch (u) {
    case TimeUnit::Second: return "Second";
    case TimeUnit::Millisecond: return "Millisecond";
    case TimeUnit::Microsecond: return "Microsecond";
    case TimeUnit::Nanosecond: return "Nanosecond";
  }
  // Reached only when the value is none of the enumerators.
  return "Nanosecond";
}

}  // namespace

std::string DataType::name() const {
  switch (id) {
    case TypeId::Bool: return "Boolean";
    case TypeId::Int64: return "Int64";
    case TypeId::UInt64: return "UInt64";
    case TypeId::UInt32: return "UInt32";
    case TypeId::Float32: return "Float32";
    case TypeId::Float64: return "Float64";
    case TypeId::Utf8: return "Utf8";
    case TypeId::LargeUtf8: return "LargeUtf8";
    case TypeId::Timestamp:
      if (timezone) return fmt::format("Timestamp({}, \"{}\")", unit_name(unit), *timezone);
      return fmt::format("Timestamp({})", unit_name(unit));
    case TypeId::Int8: return "Int8";
    case TypeId::Int16: return "Int16";
    case TypeId::Int32: return "Int32";
    case TypeId::UInt8: return "UInt8";
    case TypeId::UInt16: return "UInt16";
    case TypeId::Float16: return "Float16";
    case TypeId::Utf8View: return "Utf8View";
    // A list type without its child still gets a printable name, with "?" for the element.
    case TypeId::List: return fmt::format("List({})", children.empty() ? "?" : children[0].name());
    case TypeId::FixedSizeList:
      return fmt::format("FixedSizeList({}, {})", list_size, children.empty() ? "?" : children[0].name());
    case TypeId::Dictionary:
      if (children.size() != 2) return "Dictionary";
      return fmt::format("Dictionary({}, {})", children[0].name(), children[1].name());
    case TypeId::Other: return other_name;
  }
  return other_name;
}

bool DataType::is_integer() const {
  switch (id) {
    case TypeId::Int8:
    case TypeId::Int16:
    case TypeId::Int32:
    case TypeId::Int64:
    case TypeId::UInt8:
    case TypeId::UInt16:
    case TypeId::UInt32:
    case TypeId::UInt64: return true;
    default: return false;
  }
}

bool DataType::is_signed_integer() const {
  return id == TypeId::Int8 || id == TypeId::Int16 || id == TypeId::Int32 || id == TypeId::Int64;
}

// The 0 for Boolean, text and list types means their cells are not whole bytes at i * width;
// callers handle those types apart.
std::size_t DataType::value_width() const {
  switch (id) {
    case TypeId::Int64:
    case TypeId::UInt64:
    case TypeId::Float64:
    case TypeId::Timestamp: return 8;
    case TypeId::UInt32:
    case TypeId::Int32:
    case TypeId::Float32: return 4;
    case TypeId::Int16:
    case TypeId::UInt16:
    case TypeId::Float16: return 2;
    case TypeId::Int8:
    case TypeId::UInt8: return 1;
    case TypeId::Dictionary: return children.empty() ? 0 : children[0].value_width();
    default: return 0;
  }
}

// Row i spans offsets i to i + 1, so the leading 0 must exist before the first row is added.
Column::Column(DataType type) : type_(std::move(type)) {
  if (type_.is_text() || type_.id == TypeId::List) offsets_.push_back(0);
}

std::int64_t Column::int_at(std::uint64_t i) const {
  auto id = type_.id == TypeId::Dictionary ? type_.children[0].id : type_.id;
  switch (id) {
    case TypeId::Int8: return value_at<std::int8_t>(i);
    case TypeId::Int16: return value_at<std::int16_t>(i);
    case TypeId::Int32: return value_at<std::int32_t>(i);
    case TypeId::UInt8: return value_at<std::uint8_t>(i);
    case TypeId::UInt16: return value_at<std::uint16_t>(i);
    case TypeId::UInt32: return value_at<std::uint32_t>(i);
    // Values above the signed maximum come out negative here; uint_at returns them unchanged.
    case TypeId::UInt64: return static_cast<std::int64_t>(value_at<std::uint64_t>(i));
    default: return value_at<std::int64_t>(i);
  }
}

// Negative cells wrap: an Int8 of -1 becomes 2^64 - 1.
std::uint64_t Column::uint_at(std::uint64_t i) const {
  auto id = type_.id == TypeId::Dictionary ? type_.children[0].id : type_.id;
  if (id == TypeId::UInt64) return value_at<std::uint64_t>(i);
  return static_cast<std::uint64_t>(int_at(i));
}

double Column::float_at(std::uint64_t i) const {
  switch (type_.id) {
    // The cell holds raw half-precision bits, so it is read as an integer and converted.
    case TypeId::Float16: return core::f16_to_f32(value_at<std::uint16_t>(i));
    case TypeId::Float32: return value_at<float>(i);
    default: return value_at<double>(i);
  }
}

// Nulls, bits and text go through the append methods, since bit positions and text offsets differ
// between the two columns. Fixed-width cells are copied as raw bytes using this column's width,
// hence the need for equal types.
void Column::append_column(Column const& other) {
  for (std::uint64_t i = 0; i < other.length_; ++i) {
    if (other.is_null(i)) {
      append_null();
    } else if (type_.id == TypeId::Bool) {
      append_bool(other.bool_at(i));
    } else if (type_.is_text()) {
      append_text(other.text_at(i));
    } else {
      auto w = type_.value_width();
      auto const* p = other.values_.data() + i * w;
      values_.insert(values_.end(), p, p + w);
      mark_valid();
    }
  }
}

// Counts bytes in use, not reserved capacity.
std::uint64_t Column::byte_size() const {
  std::uint64_t n = validity_.size() + values_.size() + offsets_.size() * sizeof(std::int64_t) + text_.size();
  for (auto const& c : children_) n += c.byte_size();
  return n;
}

void Column::reserve(std::size_t values, std::size_t text_bytes) {
  if (type_.id == TypeId::Bool) {
    values_.reserve(values / 8 + 1);
  } else if (type_.is_text()) {
    offsets_.reserve(values + 1);
    text_.reserve(text_bytes);
  } else {
    values_.reserve(values * type_.value_width());
  }
}

void Column::set_validity_bit(std::uint64_t i, bool valid) {
  auto byte = static_cast<std::size_t>(i >> 3);
  // New bytes start at zero, so their rows read as null until their bits are set. For row 10 this
  // touches byte 1 with mask 4.
  if (validity_.size() <= byte) validity_.resize(byte + 1, 0);
  auto mask = static_cast<std::uint8_t>(1u << (i & 7));
  if (valid)
    validity_[byte] |= mask;
  else
    validity_[byte] &= static_cast<std::uint8_t>(~mask);
}

void Column::append_null() {
  if (validity_.empty()) {
    // First null: every earlier row was valid.
    validity_.assign(static_cast<std::size_t>(length_ / 8 + 1), 0);
    // With 10 rows so far, two bytes are allocated and bits 0 to 9 set; row 10 is then cleared
    // below.
    for (std::uint64_t i = 0; i < length_; ++i) set_validity_bit(i, true);
  }
  set_validity_bit(length_, false);
  if (type_.id == TypeId::Bool) {
    // A new byte is needed only every eighth row; otherwise the cell's bit is already zero.
    if (length_ % 8 == 0) values_.push_back(0);
  } else if (type_.is_text()) {
    offsets_.push_back(static_cast<std::int64_t>(text_.size()));
  } else if (type_.id == TypeId::List) {
    // Repeating the last offset gives the null row an empty range in the child.
    offsets_.push_back(offsets_.back());
  } else {
    // Zero filler keeps later cells at i * width.
    values_.resize(values_.size() + type_.value_width(), 0);
  }
  ++length_;
  ++null_count_;
}

void Column::append_bool(bool v) {
  if (length_ % 8 == 0) values_.push_back(0);
  // The last byte always holds the current row: for row 10, bit 2 of the second byte.
  if (v) values_.back() |= static_cast<std::uint8_t>(1u << (length_ & 7));
  mark_valid();
}

void Column::append_text(std::string_view v) {
  text_.append(v);
  offsets_.push_back(static_cast<std::int64_t>(text_.size()));
  mark_valid();
}

Column Column::from_parts(DataType type, std::uint64_t length, std::vector<std::uint8_t> validity,
                          std::vector<std::uint8_t> values, std::vector<std::int64_t> offsets,
                          std::string text, bool all_null) {
  Column c;
  c.type_ = std::move(type);
  c.length_ = length;
  std::uint64_t valid = 0;
  if (!validity.empty()) {
    std::uint64_t full = length / 8;
    for (std::uint64_t b = 0; b < full; ++b) valid += static_cast<unsigned>(std::popcount(validity[b]));
    // Tail bits are counted one by one because bits past the last row may be set. With 10 rows,
    // byte 0 is counted whole, then bits 8 and 9.
    for (std::uint64_t i = full * 8; i < length; ++i) valid += (validity[i >> 3] >> (i & 7)) & 1;
  } else {
    valid = all_null ? 0 : length;
  }
  c.null_count_ = length - valid;
  // An all-null column keeps its null count with an empty bitmap, which is_null reads as every row
  // null.
  if (c.null_count_ != 0) c.validity_ = std::move(validity);
  c.values_ = std::move(values);
  c.offsets_ = std::move(offsets);
  c.text_ = std::move(text);
  if ((c.type_.is_text() || c.type_.id == TypeId::List) && c.offsets_.empty()) c.offsets_.push_back(0);
  return c;
}

}  // namespace orbel::store::arrow
