/*
 * Turns errors, and the display texts made from them, into sentences that name the thing that
 * failed and often what to do next. A table of system error numbers supplies the words for I/O
 * failures, and failure_words picks the sentence by the error's kind. screen_words goes the other
 * way round: it finds a kind's prefix in a text, rebuilds an error from what follows and passes it
 * to failure_words. bundle_open_words looks at the folder on disk first and reads the error only
 * when that settles nothing. Much of the matching is on literal texts, so a text reworded where it
 * is made falls through to a more general sentence here.
 */
#include "store/failure_words.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "core/json/error.hpp"
#include "store/writer_lock.hpp"

namespace orbel::store {
namespace fs = std::filesystem;
namespace {

// The words are views of string literals, so a row can be built at compile time and a copy of its
// words stays valid for the whole run.
struct SystemRow {
  int code;
  SystemWords words;
};

// How a path that failed with the error reads, and what to do about it.
constexpr SystemRow kSystemRows[] = {
    {ENOENT, {"does not exist", "It may have been moved, renamed or deleted; check the name and the folder."}},
    {ENOTDIR, {"cannot be reached: a part of its path is a file, not a folder", "Check the path."}},
    {EISDIR, {"is a folder where a file was expected", "Choose a file, or remove the folder in its place."}},
    {EACCES, {"may not be used by you (no permission)", "Ask its owner for access, or choose another place."}},
    {EPERM, {"may not be used by you (the operation is not permitted)",
             "Ask its owner for access, or choose another place."}},
    {EROFS, {"is on a read-only file system", "Copy it to a folder you can write to, or choose another place."}},
    {ENOSPC, {"could not be written: the disk is full", "Free some space on that disk and try again."}},
    {EDQUOT, {"could not be written: your disk quota is used up", "Free some of your space and try again."}},
    {EFBIG, {"could not be written: it would be larger than the file system allows",
             "Choose a place on another file system."}},
    {EIO, {"could not be read or written: the disk reported an input/output error",
           "Check the disk and its connection; the file there may be damaged."}},
    {ELOOP, {"cannot be reached: its symbolic links form a loop", "Mend the links on its path."}},
    {ENAMETOOLONG, {"has a name too long for the file system", "Choose a shorter name or folder."}},
    {EMFILE, {"could not be opened: this program has too many files open", "Close some datasets and try again."}},
    {ENFILE, {"could not be opened: the system has too many files open", "Close some programs and try again."}},
    {ENOMEM, {"could not be handled: the memory ran out", "Close some programs or datasets and try again."}},
    {EEXIST, {"already exists", "Choose another name, or remove what is there first."}},
    {ENOTEMPTY, {"is a folder that is not empty", "Choose an empty folder or another name."}},
    {EBUSY, {"is in use by the system or another program", "Wait for it to finish and try again."}},
    {ETXTBSY, {"is in use by a running program", "Wait for it to finish and try again."}},
    {EXDEV, {"is on another file system than where it goes", "Choose a place on the same disk."}},
    {ENXIO, {"cannot be reached: its device is not there", "Reconnect the disk and try again."}},
    {ENODEV, {"cannot be reached: its device is not there", "Reconnect the disk and try again."}},
    {ESTALE, {"cannot be reached: the network share dropped it", "Reconnect the share and try again."}},
    {ETIMEDOUT, {"cannot be reached: the network did not answer in time", "Check the connection and try again."}},
    {EINVAL, {"cannot be used that way (an invalid argument for the system)", "Choose another place or file."}},
};

// The codes alone, copied at compile time in table order, because a span of int needs them side by
// side and the rows hold words between them. The size follows the table, so a new row needs no
// change here.
constexpr std::array<int, std::size(kSystemRows)> kWorded = [] {
  std::array<int, std::size(kSystemRows)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kSystemRows[i].code;
  return out;
}();

// The system's own text for a number the table does not word, without
// "(os error N)", lower-case at its start so that it reads inside a sentence.
std::string system_text(int code) {
  char buf[256];
  // This is the form of strerror_r that returns a pointer, which may point at a fixed string and
  // leave buf untouched. The text is therefore taken from the return value, not from buf.
  std::string text = strerror_r(code, buf, sizeof buf);
  // A capital is lowered only when no second capital follows: "Protocol error" becomes "protocol
  // error", while a text that starts with "RPC" keeps its abbreviation.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Brings its own full stop, so callers place it last and add nothing after it.
std::string verify_words(fs::path const& bundle) {
  return fmt::format("`orbel-graph verify {}` names every check it fails.", core::path_text(bundle));
}

// "{file}: {n} bytes, manifest says {m}", the store's text for a listed file
// of another size than its manifest's entry.
struct SizeMismatch {
  // A view into the text that was parsed; it must not outlive that text.
  std::string_view file;
  std::uint64_t found = 0, listed = 0;
};
std::optional<SizeMismatch> size_mismatch(std::string_view text) {
  // Searching from the end keeps a file name that itself holds ": " in one piece.
  auto const colon = text.rfind(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  SizeMismatch out{text.substr(0, colon)};
  std::string_view rest = text.substr(colon + 2);
  auto number = [&](std::uint64_t& v) {
    // For an unsigned value from_chars takes neither a sign nor leading spaces, and a number too
    // large for 64 bits comes back as an error, so such texts are no match.
    auto const [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec != std::errc() || end == rest.data()) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  constexpr std::string_view kMiddle = " bytes, manifest says ";
  // The order matters, since each successful number() moves rest past its digits. From "edges.bin:
  // 12 bytes, manifest says 40" found becomes 12 and rest then starts at " bytes".
  if (out.file.empty() || !number(out.found) || !rest.starts_with(kMiddle)) return std::nullopt;
  rest.remove_prefix(kMiddle.size());
  // Anything left after the second number means the text is of another form, and the caller goes
  // on to its other tests.
  if (!number(out.listed) || !rest.empty()) return std::nullopt;
  return out;
}

std::string bytes_text(std::uint64_t n) { return core::grouped_digits(n) + (n == 1 ? " byte" : " bytes"); }

std::string sentence_of(std::string_view path, SystemWords const& words) {
  return fmt::format("{} {}. {}", path, words.what, words.todo);
}

// The store's checks of one bundle's counts against its files: an edited
// manifest or a file of another bundle put in its place.
constexpr std::string_view kCountChecks[] = {
    "CSR dimensions do not match counts", "CSR offsets do not span the edge range",
    "symmetric projection dimensions do not match counts", "endpoint arrays do not match edge count",
    "node ID index has wrong length", " values for ", " edges",
};

// Looks for fragments anywhere in the text. Some, like " edges", are short and could turn up in
// other messages, so bundle_open_words asks this only after its tests for file sizes and the
// manifest.
bool is_count_check(std::string_view text) {
  for (auto const check : kCountChecks)
    if (text.find(check) != std::string_view::npos) return true;
  return false;
}

// A payload's end inside a sentence: one full stop, never two.
std::string ending(std::string_view text) {
  std::string out(text);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // An empty text becomes a lone full stop; a text that already ends in ".", "?" or "!" is left as
  // it is.
  if (out.empty() || (out.back() != '.' && out.back() != '?' && out.back() != '!')) out += '.';
  return out;
}

// "{path}: {system text}" as an I/O error's display gives it: the system's
// error and the part before it. The number in " (os error N)" finds the
// system's own text, so a path that holds ": " is split where it should be.
std::pair<core::SystemError, std::string_view> split_cause(std::string_view payload) {
  constexpr std::string_view kNumber = " (os error ";
  if (payload.ends_with(")")) {
    auto const open = payload.rfind(kNumber);
    int code = 0;
    if (open != std::string_view::npos) {
      // Just the characters between the opening words and the final ")". They must all be digits
      // of one number, or the payload is treated as having no error number.
      std::string_view const digits = payload.substr(open + kNumber.size(), payload.size() - 1 - open - kNumber.size());
      auto const [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        // The whole system text is cut from the end, so for "/a: b: {text}" the path comes out as
        // "/a: b" even if the system text holds a ": " of its own.
        std::string const own = ": " + core::SystemError::from_code(code).text();
        if (payload.ends_with(own)) return {core::SystemError::from_code(code), payload.substr(0, payload.size() - own.size())};
        // The number is readable but the text before it is not this system's wording for it. The
        // last ": " ahead of the number is then the best place to split.
        auto const colon = payload.rfind(": ", open);
        if (colon != std::string_view::npos) return {core::SystemError::from_code(code), payload.substr(0, colon)};
      }
    }
  }
  auto const colon = payload.rfind(": ");
  // With nothing to split at, the whole payload counts as the path and the cause is unknown.
  if (colon == std::string_view::npos) return {core::SystemError::with_text(0, "unknown error"), payload};
  return {core::SystemError::with_text(0, std::string(payload.substr(colon + 2))), payload.substr(0, colon)};
}

// A system text written into a message by hand: "{text} (os error N)" reads
// as the text alone, with the table's advice at the end.
std::string without_error_numbers(std::string text) {
  constexpr std::string_view kNumber = " (os error ";
  std::string advice;
  // After an erase, open already stands on the text that followed the removed part, so the search
  // goes on from there without skipping anything.
  for (auto open = text.find(kNumber); open != std::string::npos; open = text.find(kNumber, open)) {
    auto const close = text.find(')', open);
    if (close == std::string::npos) break;
    int code = 0;
    auto const [end, ec] = std::from_chars(text.data() + open + kNumber.size(), text.data() + close, code);
    // Parentheses that hold more than a number are kept, and the search resumes behind them;
    // otherwise the same place would be found again without end.
    if (ec != std::errc() || end != text.data() + close) {
      open = close;
      continue;
    }
    // The opening blank goes too: "read failed (os error 5): x" becomes "read failed: x".
    text.erase(open, close + 1 - open);
    // Only the first number gives advice, so a text with several errors ends with one hint.
    if (advice.empty()) advice = std::string(system_words(code).todo);
  }
  // screen_words passes its result through here at each level, and failure_words may have written
  // the same advice already; this test keeps it from appearing twice.
  if (!advice.empty() && text.find(advice) == std::string::npos) text = ending(text) + " " + advice;
  return text;
}

// The writer lock's refusal, "{program} (pid {pid}) is writing to {bundle};
// close it there or wait for it to finish" or "another process is writing to
// {bundle}", said by who holds the bundle: a window keeps its bundle for its
// own saves for as long as it has it open, a command writes until it ends.
struct Holder {
  // Three views into the refusal's text, valid only while that text lives.
  std::string_view program, pid, bundle;
};
// Splits "tool (pid 42) is writing to /d/a; close it there or wait for it to finish" into "tool",
// "42" and "/d/a". A text of another form gives none.
std::optional<Holder> busy_holder(std::string_view text) {
  constexpr std::string_view kPid = " (pid ", kWriting = ") is writing to ",
                             kTail = "; close it there or wait for it to finish";
  auto const pid = text.find(kPid);
  if (pid == std::string_view::npos || !text.ends_with(kTail)) return std::nullopt;
  auto const writing = text.find(kWriting, pid);
  if (writing == std::string_view::npos) return std::nullopt;
  // The bundle's length cannot go below zero: kTail starts with ";", which kWriting does not hold,
  // and kWriting starts with ")", which kTail does not hold, so the two cannot overlap.
  Holder out{text.substr(0, pid), text.substr(pid + kPid.size(), writing - pid - kPid.size()),
             text.substr(writing + kWriting.size(), text.size() - kTail.size() - writing - kWriting.size())};
  // A process number is digits only; anything else shows that the text was cut at the wrong
  // places.
  if (out.pid.empty() || out.pid.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return out;
}

std::string busy_words(std::string_view text) {
  constexpr std::string_view kUnknown = "another process is writing to ";
  if (text.starts_with(kUnknown))
    return fmt::format("Another program is writing to {}. Wait for it to finish, then try again.",
                       text.substr(kUnknown.size()));
  auto const holder = busy_holder(text);
  // A refusal in neither known form is shown as it came, so no information is lost.
  if (!holder) return std::string(text);
  // Waiting does not help while a window holds the bundle, so this holder gets other advice than a
  // command that will end by itself.
  if (holder->program == kWindowLockHolder)
    return fmt::format("{} is open in another Orbel window (pid {}), which keeps it for its own saves; to change it "
                       "here, close that window (File ▸ Close window) and open it here again.",
                       holder->bundle, holder->pid);
  return fmt::format("{} (pid {}) is writing to {}. Wait for it to finish, then try again.", holder->program,
                     holder->pid, holder->bundle);
}

}  // namespace

std::optional<std::string> json_text_fault(std::string_view subject, std::string_view kind, std::string_view message,
                                           std::string_view where, bool zeros) {
  namespace syntax = json::syntax;
  // Messages are compared whole, not by their start. These come before the zeros test, so a file
  // that just ends is called cut short even when it also holds a NUL.
  for (auto const eof : {syntax::kEofList, syntax::kEofObject, syntax::kEofString, syntax::kEofValue})
    if (message == eof)
      return fmt::format("{} ends in the middle{}: it was cut short, as an interrupted copy leaves it", subject, where);
  // With zeros set, every message but the four above ends here, including a record's own complaint
  // such as a missing field, because the lost text is the likelier cause of it.
  if (zeros || message == syntax::kControlCharacter)
    return fmt::format("{} holds zero bytes or other control characters inside its text{}: it was cut off or "
                       "overwritten",
                       subject, where);
  constexpr std::string_view kSyntax[] = {
      syntax::kExpectedColon,      syntax::kExpectedListCommaOrEnd, syntax::kExpectedObjectCommaOrEnd,
      syntax::kExpectedIdent,      syntax::kExpectedValue,          syntax::kExpectedDoubleQuote,
      syntax::kInvalidEscape,      syntax::kInvalidNumber,          syntax::kNumberOutOfRange,
      syntax::kInvalidUnicode,     syntax::kKeyMustBeString,        syntax::kLoneLeadingSurrogate,
      syntax::kTrailingComma,      syntax::kTrailingCharacters,     syntax::kUnexpectedEndOfHexEscape,
      syntax::kRecursionLimit};
  for (auto const s : kSyntax)
    if (message == s)
      return fmt::format("{} does not read as {}{}: it was changed or overwritten since Orbel wrote it", subject, kind,
                         where);
  // None hands the wording back to the caller, as manifest_fault uses it for missing and duplicate
  // fields.
  return std::nullopt;
}

namespace {

// What is wrong with a manifest that does not read, from the reader's text
// "{message}" or "{message} at line {l} column {c}" and the file itself. The
// syntax texts are the reader's fixed ones: an end in the middle is a cut
// file, zero bytes are what a write cut off by a crash leaves; the record's
// own complaints name the entry.
std::string manifest_fault(std::string_view text, fs::path const& manifest) {
  std::string_view message = text;
  std::string where;
  if (auto const at = text.rfind(" at line "); at != std::string_view::npos) {
    message = text.substr(0, at);
    where = fmt::format(" (at{})", text.substr(at + 3));
  }
  // Zeros where the text was (a block the disk never got) stop the reader
  // wherever they begin, inside a string or between two entries.
  bool zeros = false;
  // The file is read again from disk, up to its first NUL. If it cannot be opened, zeros stays
  // false and the message alone decides.
  if (std::ifstream in(manifest, std::ios::binary); in)
    zeros = std::find(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\0') !=
            std::istreambuf_iterator<char>();
  if (auto said = json_text_fault("its manifest.json", "a manifest", message, where, zeros)) return *said;
  // "missing field `k`", "duplicate field `k`".
  auto const entry = [&](std::string_view opening) -> std::optional<std::string_view> {
    // Gives the name between the backquotes: for "missing field `nodes`" it returns "nodes". The
    // opening text must include the first backquote.
    if (!message.starts_with(opening)) return std::nullopt;
    auto const close = message.find('`', opening.size());
    if (close == std::string_view::npos) return std::nullopt;
    return message.substr(opening.size(), close - opening.size());
  };
  if (auto const key = entry("missing field `"))
    return fmt::format("its manifest.json lacks its `{}` entry{}", *key, where);
  if (auto const key = entry("duplicate field `")) return fmt::format("its manifest.json names `{}` twice{}", *key, where);
  // Uses the full text, position included, since no part of it was understood.
  return fmt::format("its manifest.json is not valid ({})", text);
}

}  // namespace

SystemWords system_words(int code) {
  for (auto const& row : kSystemRows)
    if (row.code == code) return row.words;
  // Words for the rest come from the system; they live in a table of their
  // own so that the views stay valid.
  thread_local std::string what;
  // The returned `what` is a view of this string. The next unworded number looked up on the same
  // thread replaces it, so a caller that needs it longer must copy it first.
  what = "could not be used: " + system_text(code);
  return {what, "Try again; if it fails again, the system's log may say more."};
}

std::span<int const> worded_system_errors() { return kWorded; }

PathState path_state(fs::path const& path, int* error_code) {
  struct stat st {};
  // stat follows symbolic links, so a link is judged by its target, and one whose target is gone
  // counts as Missing. Whatever exists and is not a folder, a device for example, counts as File.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathState::Folder : PathState::File;
  // Copied at once, before another call can change errno. The caller's error_code is written only
  // on failure and otherwise keeps its earlier value.
  int const err = errno;
  if (error_code) *error_code = err;
  return err == ENOENT || err == ENOTDIR ? PathState::Missing : PathState::Unreachable;
}

core::CoreError path_shape_error(fs::path const& path, int code, PathUse use) {
  bool const read = use == PathUse::Read;
  if (code == EISDIR)
    return core::CoreError::validation(fmt::format("{} is a folder, not a file; name a file to {}",
                                                   core::path_text(path), read ? "read" : "write"));
  // For /a/b.txt/c/d, where b.txt is a file, stat fails on the full path and on /a/b.txt/c. It
  // succeeds on /a/b.txt, which is the name the user is told.
  if (code == ENOTDIR) {
    // The nearest name on the way that stands is the file: the path itself
    // where it had to be a folder, else one above it.
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
      struct stat st {};
      if (::stat(at.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
          return core::CoreError::validation(fmt::format("{} is a file, not a folder; nothing can be {} below it",
                                                         core::path_text(at), read ? "read" : "written"));
        // The nearest existing name is a folder, so the shape explains nothing, perhaps because
        // the disk changed since the failure. The plain I/O error below is used.
        break;
      }
      // The root is its own parent; without this test the loop would never end there. A relative
      // path ends as an empty one instead.
      if (at == at.parent_path()) break;
    }
  }
  return core::CoreError::io_at(path, core::SystemError::from_code(code));
}

std::string failure_words(core::CoreError const& error) {
  using Kind = core::CoreError::Kind;
  // May be empty, so both I/O kinds test it before use. A custom text is then preferred to the
  // number, which is worded only when there is no such text.
  auto const& sys = error.system_error();
  switch (error.kind()) {
    case Kind::IoAt: {
      if (!sys) return fmt::format("{} could not be used.", error.text());
      if (!sys->custom.empty()) return fmt::format("{} could not be used: {}.", error.text(), sys->custom);
      return sentence_of(error.text(), system_words(sys->code));
    }
    case Kind::Io: {
      if (!sys) return "A file could not be used.";
      if (!sys->custom.empty()) return fmt::format("A file could not be used: {}.", sys->custom);
      return sentence_of("A file", system_words(sys->code));
    }
    case Kind::WriterBusy: return busy_words(error.text());
    case Kind::Cancelled: return "Stopped before it was done; nothing of it was kept.";
    case Kind::Format: return fmt::format("The data could not be read: {}", ending(error.text()));
    // Returned unchanged, without an added full stop, because these messages are already written
    // as words.
    case Kind::Validation: return error.text();
    case Kind::LimitExceeded: return fmt::format("Too large: {}", ending(error.text()));
    case Kind::AdmissionRefused:
      return fmt::format("Not enough memory is free: {} Close some datasets or wait for the running jobs, and "
                         "try again.",
                         ending(error.text()));
    case Kind::Unsupported: return fmt::format("Not possible here: {}", ending(error.text()));
    case Kind::Message: return error.text();
  }
  return error.text();
}

std::string screen_words(std::string_view text) {
  using Kind = core::CoreError::Kind;
  // The display forms, by the kind they begin.
  struct Form {
    std::string_view prefix;
    Kind kind;
  };
  constexpr Form kForms[] = {
      {"I/O error at ", Kind::IoAt},          {"I/O error: ", Kind::Io},
      {"format error: ", Kind::Format},       {"validation error: ", Kind::Validation},
      {"limit exceeded: ", Kind::LimitExceeded}, {"admission refused: ", Kind::AdmissionRefused},
      {"writer busy: ", Kind::WriterBusy},    {"unsupported: ", Kind::Unsupported},
  };
  std::size_t at = std::string_view::npos;
  Form const* form = nullptr;
  // Finds the prefix that starts earliest, not the first in the table. A prefix that is absent
  // gives npos, the largest value, which is never below at.
  for (auto const& f : kForms) {
    auto const found = text.find(f.prefix);
    if (found < at) at = found, form = &f;
  }
  if (!form) return without_error_numbers(std::string(text));
  // What the caller wrote before the prefix is kept: in "GPU: I/O error at /x: ..." the context is
  // "GPU: ".
  std::string_view const context = text.substr(0, at);
  std::string_view const payload = text.substr(at + form->prefix.size());
  std::string words;
  switch (form->kind) {
    case Kind::IoAt: {
      auto const [cause, rest] = split_cause(payload);
      words = failure_words(core::CoreError::io_at(std::string(rest), cause));
      break;
    }
    // This form has no path. The ": " put in front lets split_cause find the cause with an empty
    // path before it. Only the cause is taken, since the other half is a view into a temporary
    // string.
    case Kind::Io: words = failure_words(core::CoreError::io(split_cause(": " + std::string(payload)).first)); break;
    case Kind::Format: words = failure_words(core::CoreError::format(std::string(payload))); break;
    case Kind::Validation: words = failure_words(core::CoreError::validation(std::string(payload))); break;
    case Kind::LimitExceeded: words = failure_words(core::CoreError::limit(std::string(payload))); break;
    case Kind::AdmissionRefused: words = failure_words(core::CoreError::admission(std::string(payload))); break;
    case Kind::WriterBusy: words = failure_words(core::CoreError::writer_busy(std::string(payload))); break;
    case Kind::Unsupported: words = failure_words(core::CoreError::unsupported(std::string(payload))); break;
    default: words = std::string(payload); break;
  }
  // A text may hold a second form inside the first one's payload.
  return without_error_numbers(std::string(context) + screen_words(words));
}

// Unlike system_words, gives nothing for a number outside the table, so the general "try again"
// advice is not offered as a hint.
std::optional<std::string> failure_advice(core::CoreError const& error) {
  auto const& sys = error.system_error();
  if (!sys || !sys->custom.empty()) return std::nullopt;
  if (!error.is(core::CoreError::Kind::IoAt) && !error.is(core::CoreError::Kind::Io)) return std::nullopt;
  for (auto const& row : kSystemRows)
    if (row.code == sys->code) return std::string(row.words.todo);
  return std::nullopt;
}

std::string bundle_open_words(fs::path const& bundle, core::CoreError const& error) {
  using Kind = core::CoreError::Kind;
  std::string const root = core::path_text(bundle);
  int code = 0;
  // The state on disk outranks the error: if the folder is gone or is a file, that is reported
  // whatever the error says.
  switch (path_state(bundle, &code)) {
    case PathState::Missing:
      return fmt::format("{} does not exist. It may have been moved, renamed or deleted.", root);
    case PathState::Unreachable:
      return fmt::format("{} cannot be opened: it {}. {}", root, system_words(code).what, system_words(code).todo);
    case PathState::File: return fmt::format("{} is not an Orbel dataset (it is a file; import it to make a dataset of it)", root);
    case PathState::Folder: break;
  }
  fs::path const manifest = bundle / "manifest.json";
  std::string const manifest_text = core::path_text(manifest);
  switch (path_state(manifest, &code)) {
    case PathState::Missing: return fmt::format("{} is not an Orbel dataset (it has no manifest.json)", root);
    case PathState::Folder:
      return fmt::format("{} is damaged: its manifest.json is a folder, not a file. {}", root, verify_words(bundle));
    // An unreachable manifest is left to the error passed in, which may name the file and its
    // cause.
    case PathState::Unreachable:
    case PathState::File: break;
  }
  std::string const verify = verify_words(bundle);
  auto const& sys = error.system_error();
  // The slash keeps a sibling out: with root /d/a, the path /d/ab/x does not match, while
  // /d/a/nodes.bin yields "nodes.bin".
  if (error.is(Kind::IoAt) && error.text().starts_with(root + "/")) {
    std::string_view const file = std::string_view(error.text()).substr(root.size() + 1);
    if (sys && sys->custom.empty()) {
      // The folder and its manifest were not found missing above, so an absent file inside means a
      // damaged bundle, and the advice is to verify it rather than to look for a moved path.
      if (sys->code == ENOENT) return fmt::format("{} is damaged: its file {} is missing. {}", root, file, verify);
      SystemWords const words = system_words(sys->code);
      return fmt::format("{} cannot be opened: its file {} {}. {}", root, file, words.what, words.todo);
    }
    return fmt::format("{} cannot be opened: its file {} cannot be read ({}). {}", root, file,
                       sys ? sys->text() : std::string("unknown error"), verify);
  }
  if (error.is(Kind::Format) || error.is(Kind::Validation)) {
    std::string_view text = error.text();
    // Tested before the more general patterns below, because only this form carries both sizes and
    // can tell a shortened file from a longer one.
    if (auto const size = size_mismatch(text)) {
      if (size->found < size->listed)
        return fmt::format("{} is damaged: its file {} holds {} where its manifest says {} (cut short, as an "
                           "interrupted copy leaves it). {}",
                           root, size->file, bytes_text(size->found),
                           core::grouped_digits(size->listed), verify);
      return fmt::format("{} is damaged: its file {} holds {} where its manifest says {} (longer than written: "
                         "changed or replaced since). {}",
                         root, size->file, bytes_text(size->found),
                         core::grouped_digits(size->listed), verify);
    }
    if (text.starts_with(manifest_text + ": ")) {
      // Drops the manifest's path and the ": " after it, leaving the reader's bare message that
      // manifest_fault expects.
      text.remove_prefix(manifest_text.size() + 2);
      return fmt::format("{} is damaged: {}. {}", root, manifest_fault(text, manifest), verify);
    }
    if (text == root + " is not an Orbel dataset")
      return fmt::format("{} is not an Orbel dataset: its manifest.json describes another kind of folder.", root);
    if (is_count_check(text))
      return fmt::format("{} is damaged: its manifest's counts do not match its files ({}). {}", root, text, verify);
    if (text.find(root + "/") != std::string_view::npos) return fmt::format("{} is damaged: {}. {}", root, text, verify);
    return fmt::format("{} is damaged: {}. {}", root, text, verify);
  }
  if (error.is(Kind::Unsupported)) {
    std::string_view const text = error.text();
    constexpr std::string_view kWidth = "index width ";
    // From "index width 64" only "64" is kept and set before "-bit".
    if (text.starts_with(kWidth))
      return fmt::format("{} numbers its nodes with {}-bit indices, which this version of Orbel does not read; "
                         "re-import the source data with this version.",
                         root, text.substr(kWidth.size()));
    // The root is cut from the text because the sentence already begins with it.
    if (text.starts_with(root + ": ")) return fmt::format("{} cannot be opened: {}.", root, text.substr(root.size() + 2));
    return fmt::format("{} cannot be opened: {}.", root, text);
  }
  // Reached for I/O errors that name no path inside the bundle; the general sentence then names
  // whatever path there is.
  if (error.is(Kind::IoAt) || error.is(Kind::Io)) return failure_words(error);
  return fmt::format("{} cannot be opened: {}", root, failure_words(error));
}

}  // namespace orbel::store
