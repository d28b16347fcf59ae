#include "import/csv_table.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "import/paths.hpp"
#include "import/source_tables.hpp"

namespace orbel::import {

CsvFramer::CsvFramer(InputReader input, char delimiter)
    : input_(std::move(input)), delim_(delimiter), buf_(kCsvReadBuffer) {}

std::string_view CsvFramer::field(std::size_t i) const {
  std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

std::vector<std::string_view> CsvFramer::fields() const {
  std::vector<std::string_view> out;
  out.reserve(ends_.size());
  for (std::size_t i = 0; i < ends_.size(); ++i) out.push_back(field(i));
  return out;
}

int CsvFramer::get() {
  if (pos_ == len_) {
    if (eof_) return -1;
    auto n = input_.read(std::span<char>(buf_.data(), buf_.size()));
    if (!n) {
      read_error_ = n.error();
      eof_ = true;
      return -1;
    }
    if (*n == 0) {
      eof_ = true;
      return -1;
    }
    pos_ = 0;
    len_ = *n;
  }
  int c = static_cast<unsigned char>(buf_[pos_++]);
  if (c == '\n') ++line_feeds_;
  return c;
}

CsvFramer::Outcome CsvFramer::next() {
  bytes_.clear();
  ends_.clear();
  error_.clear();
  // Skip empty lines (and the LF of a CRLF that ended the previous record).
  int c;
  do {
    c = get();
  } while (c == '\n' || c == '\r');
  if (c < 0) {
    if (read_error_) {
      error_ = read_error_->text();
      return Outcome::ReadFailed;
    }
    return Outcome::End;
  }
  enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted } st = State::FieldStart;
  std::uint64_t quote_line = 0;
  for (;; c = get()) {
    if (c < 0) {
      if (read_error_) {
        error_ = read_error_->text();
        return Outcome::ReadFailed;
      }
      if (st == State::Quoted) {
        ends_.push_back(bytes_.size());
        error_ = fmt::format("quoted field opened on line {} is not closed before the end of input", quote_line);
        return Outcome::Invalid;
      }
      ends_.push_back(bytes_.size());
      return Outcome::Record;
    }
    char ch = static_cast<char>(c);
    switch (st) {
      case State::FieldStart:
        if (ch == '"') {
          st = State::Quoted;
          quote_line = line_feeds_ + 1;
          continue;
        }
        [[fallthrough]];
      case State::Unquoted:
      case State::QuoteInQuoted:
        if (st == State::QuoteInQuoted && ch == '"') {
          bytes_ += '"';
          st = State::Quoted;
          continue;
        }
        if (ch == delim_) {
          ends_.push_back(bytes_.size());
          st = State::FieldStart;
        } else if (ch == '\n' || ch == '\r') {
          ends_.push_back(bytes_.size());
          // A CRLF ends one record: its LF belongs to this record's count.
          if (ch == '\r' && get() >= 0 && buf_[pos_ - 1] != '\n') unget();
          return Outcome::Record;
        } else {
          // After a closing quote other bytes are kept as they come.
          bytes_ += ch;
          st = State::Unquoted;
        }
        continue;
      case State::Quoted:
        if (ch == '"') st = State::QuoteInQuoted;
        else bytes_ += ch;
        continue;
    }
  }
}

namespace {

RawRecord invalid_record(std::string message, std::uint64_t position, std::uint64_t number) {
  RawRecord r;
  r.valid = false;
  r.message = std::move(message);
  r.position = position;
  r.number = number;
  return r;
}

}  // namespace

core::Status read_csv_records(std::filesystem::path const& path, char delimiter,
                              std::span<const std::string> fields, bool reject_undeclared, TableKind kind,
                              RecordSink& sink, core::CancelFlag const* cancel, ByteCounter counter) {
  auto input = open_input(path, std::move(counter));
  if (!input) return std::unexpected(input.error());
  CsvFramer csv(std::move(*input), delimiter);
  std::string const path_str = core::path_text(path);

  std::vector<std::string> header;
  switch (csv.next()) {
    case CsvFramer::Outcome::Record:
      for (std::size_t i = 0; i < csv.field_count(); ++i) header.push_back(core::lossy_utf8(csv.field(i)));
      break;
    case CsvFramer::Outcome::End: break;
    case CsvFramer::Outcome::Invalid:
    case CsvFramer::Outcome::ReadFailed:
      return std::unexpected(core::CoreError::validation(fmt::format("{}: {}", path_str, csv.error())));
  }

  // The last position of a repeated header name wins.
  std::unordered_map<std::string_view, std::size_t> column_of;
  for (std::size_t i = 0; i < header.size(); ++i) column_of[header[i]] = i;
  ColumnMap columns;
  columns.reserve(fields.size());
  std::unordered_map<std::string_view, bool> asked;
  for (auto const& f : fields) {
    auto it = column_of.find(f);
    columns.push_back(it == column_of.end() ? std::nullopt : std::optional<std::size_t>(it->second));
    asked[f] = true;
  }
  for (auto const& name : header) {
    if (asked.contains(name)) continue;
    if (reject_undeclared)
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{}: column `{}` is not declared; declare it or set undeclared_fields to `ignore`", path_str, name)));
    sink.undeclared_field(table_kind_name(kind), name, 1);
  }

  BatchSender sender(sink, kind, cancel);
  for (std::uint64_t position = 0;; ++position) {
    std::uint64_t number = csv.line_feeds() + 1;
    switch (csv.next()) {
      case CsvFramer::Outcome::End: return sender.finish();
      case CsvFramer::Outcome::ReadFailed:
        return std::unexpected(core::CoreError::validation(fmt::format("{}: {}", path_str, csv.error())));
      case CsvFramer::Outcome::Invalid:
        if (auto st = sender.push(invalid_record("CSV parse error: " + csv.error(), position, number)); !st)
          return st;
        continue;
      case CsvFramer::Outcome::Record: break;
    }
    if (csv.field_count() != header.size()) {
      auto st = sender.push(invalid_record(
          fmt::format("record has {} fields, header has {}", csv.field_count(), header.size()), position, number));
      if (!st) return st;
      continue;
    }
    RawRecord r;
    r.position = position;
    r.number = number;
    r.cells.reserve(columns.size());
    auto values = csv.fields();
    extract_csv_fields(values, columns, header, [&](ExtractedField f) {
      if (auto* t = std::get_if<FieldText>(&f)) {
        r.cells.emplace_back(std::move(t->text));
        return true;
      }
      if (auto* e = std::get_if<FieldError>(&f)) {
        r.valid = false;
        r.cells.clear();
        r.message = std::move(e->message);
        return false;
      }
      r.cells.emplace_back(RawAbsent{});
      return true;
    });
    if (auto st = sender.push(std::move(r)); !st) return st;
  }
}

}  // namespace orbel::import
