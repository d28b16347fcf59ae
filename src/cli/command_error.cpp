/*
 * Wraps the failures of the lower layers as links of a cause chain and writes that chain as the
 * report a user reads. Each factory moves its error into a small class that answers with a text
 * and a cause, and the CommandError around it takes a stack trace at that moment if the
 * environment asks for one. error_report then walks the chain for causes and again for advice, and
 * report_exit turns the outcome into the exit status.
 */
#include "cli/command_error.hpp"

#include <execinfo.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "store/failure_words.hpp"

namespace orbel::cli {
namespace {

class MessageError final : public ErrorObject {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  ErrorObject const* cause() const override { return nullptr; }

 private:
  std::string text_;
};

class SystemErrorObject final : public ErrorObject {
 public:
  explicit SystemErrorObject(core::SystemError e) : e_(std::move(e)) {}
  std::string text() const override { return e_.text(); }
  ErrorObject const* cause() const override { return nullptr; }
  std::optional<std::string> advice() const override { return store::failure_advice(core::CoreError::io(e_)); }

 private:
  core::SystemError e_;
};

// The core error shows its own display text; the two I/O kinds expose the
// system error inside as their cause.
class CoreErrorObject final : public ErrorObject {
 public:
  explicit CoreErrorObject(core::CoreError e) : e_(std::move(e)) {
    // Reads the member, as the parameter has been moved from. The system error is copied into a
    // link this object owns, so the pointer cause() returns lives as long as the object; its
    // advice is found there when the report walks down the chain.
    if (e_.cause()) cause_ = std::make_unique<SystemErrorObject>(*e_.cause());
  }
  std::string text() const override { return e_.display(); }
  ErrorObject const* cause() const override { return cause_.get(); }

 private:
  core::CoreError e_;
  std::unique_ptr<SystemErrorObject> cause_;
};

class RenderErrorObject final : public ErrorObject {
 public:
  explicit RenderErrorObject(compose::ComposeError e) : e_(std::move(e)) {
    if (auto cause = e_.cause()) cause_ = std::make_unique<SystemErrorObject>(*cause);
  }
  std::string text() const override { return e_.display(); }
  ErrorObject const* cause() const override { return cause_.get(); }
  // An I/O failure of the composition layer says its system error inline,
  // not as a cause: its advice is its own.
  std::optional<std::string> advice() const override {
    if (auto const& sys = e_.system_error()) return store::failure_advice(core::CoreError::io(*sys));
    return std::nullopt;
  }

 private:
  compose::ComposeError e_;
  std::unique_ptr<SystemErrorObject> cause_;
};

class JsonErrorObject final : public ErrorObject {
 public:
  explicit JsonErrorObject(json::JsonError e) : e_(std::move(e)) {}
  std::string text() const override { return e_.display(); }
  ErrorObject const* cause() const override { return nullptr; }

 private:
  json::JsonError e_;
};

// Shows the context alone; the inner error is reached through cause(), so a path given as context
// stands first and the reason appears under "Caused by:".
class ContextError final : public ErrorObject {
 public:
  ContextError(std::string context, std::unique_ptr<ErrorObject> inner)
      : context_(std::move(context)), inner_(std::move(inner)) {}
  std::string text() const override { return context_; }
  ErrorObject const* cause() const override { return inner_.get(); }

 private:
  std::string context_;
  std::unique_ptr<ErrorObject> inner_;
};

std::optional<std::string> capture_backtrace() {
  char const* switch_text = std::getenv("ORBEL_BACKTRACE");
  // The null test has to come first, as a string_view of a null pointer is undefined. An empty
  // value counts as off, like "0".
  if (!switch_text || std::string_view(switch_text) == "0" || std::string_view(switch_text).empty())
    return std::nullopt;
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // backtrace_symbols returns one allocation that holds both the pointers and the texts, so it is
  // freed once, after the texts are copied.
  char** symbols = ::backtrace_symbols(frames, n);
  if (!symbols) return std::nullopt;
  std::string trace;
  for (int i = 0; i < n; ++i) trace += fmt::format("{:>4}: {}\n", i, symbols[i]);
  std::free(symbols);
  return trace;
}

CommandError make(std::unique_ptr<ErrorObject> e) { return CommandError(std::move(e)); }

// Writes `text` with `first` before its first line and `rest` before every
// later line.
void write_indented(std::string& out, std::string_view text, std::string_view first, std::string_view rest) {
  bool first_line = true;
  std::size_t start = 0;
  while (true) {
    // Each piece keeps its newline, so the next prefix lands at the start of a line: two lines `a`
    // and `b` with prefixes `0: ` and three spaces become `0: a` and `   b`. An empty text still
    // writes its prefix.
    auto nl = text.find('\n', start);
    out += first_line ? first : rest;
    first_line = false;
    if (nl == std::string_view::npos) {
      out += text.substr(start);
      break;
    }
    out += text.substr(start, nl - start + 1);
    start = nl + 1;
  }
}

}  // namespace

CommandError::CommandError(std::unique_ptr<ErrorObject> error)
    : error_(std::move(error)), backtrace_(capture_backtrace()) {}

CommandError error_from_static_msg(std::string_view message) {
  return make(std::make_unique<MessageError>(std::string(message)));
}
CommandError error_from_string(std::string message) { return make(std::make_unique<MessageError>(std::move(message))); }
CommandError error_from_typed(core::CoreError error) {
  return make(std::make_unique<CoreErrorObject>(std::move(error)));
}
CommandError error_from_io(core::SystemError error) {
  return make(std::make_unique<SystemErrorObject>(std::move(error)));
}
CommandError error_from_other(json::JsonError error) {
  return make(std::make_unique<JsonErrorObject>(std::move(error)));
}
CommandError error_from_render(compose::ComposeError error) {
  return make(std::make_unique<RenderErrorObject>(std::move(error)));
}

CommandError error_from_number(std::string reason) { return make(std::make_unique<MessageError>(std::move(reason))); }
CommandError with_context(core::SystemError error, std::string context) {
  return make(std::make_unique<ContextError>(std::move(context), std::make_unique<SystemErrorObject>(std::move(error))));
}
CommandError with_context(json::JsonError error, std::string context) {
  return make(std::make_unique<ContextError>(std::move(context), std::make_unique<JsonErrorObject>(std::move(error))));
}

CommandError lock_error_to_command_error(core::CoreError const& error) {
  if (error.is(core::CoreError::Kind::WriterBusy)) return error_from_format("WRITER_BUSY: {}", error.text());
  return error_from_format("writer lock: {}", error.display());
}

std::string error_report(CommandError const& error) {
  std::string body = error.text();
  std::vector<ErrorObject const*> causes;
  for (auto const* c = error.error().cause(); c; c = c->cause()) causes.push_back(c);
  // A cause the message already ends with ("I/O error at X: No such file or
  // directory (os error 2)") is said once, not again below it.
  std::string_view said = body;
  // `said` views `body`, so nothing may be appended to `body` until this loop is done. The run
  // stops at the first cause the message does not end with; later ones are kept even if they would
  // match.
  std::size_t repeated = 0;
  while (repeated < causes.size() && said.ends_with(causes[repeated]->text())) ++repeated;
  causes.erase(causes.begin(), causes.begin() + static_cast<std::ptrdiff_t>(repeated));
  if (!causes.empty()) {
    body += "\n\nCaused by:";
    // Counted after the removal, so one remaining cause goes unnumbered. Numbers start at 0, and
    // `{:>5}: ` is seven characters wide, which the seven spaces for later lines match.
    bool numbered = causes.size() >= 2;
    for (std::size_t n = 0; n < causes.size(); ++n) {
      body += "\n";
      if (numbered) write_indented(body, causes[n]->text(), fmt::format("{:>5}: ", n), "       ");
      else write_indented(body, causes[n]->text(), "    ", "    ");
    }
  }
  // Starts at the error itself and uses the whole chain, so a cause dropped above as repeated can
  // still give the hint; the first advice found wins.
  for (auto const* link = &error.error(); link; link = link->cause()) {
    if (auto advice = link->advice()) {
      body += "\n\nHint: " + *advice;
      break;
    }
  }
  if (auto const& trace = error.backtrace()) {
    std::string_view t = *trace;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    body += "\n\n";
    // A trace with its own heading only gets a capital letter. capture_backtrace writes numbered
    // frames without one, so its traces take the other branch.
    if (t.starts_with("stack backtrace:")) {
      body += "S";
      body += t.substr(1);
    } else {
      body += "Stack backtrace:\n";
      body += t;
    }
  }
  return fmt::format("Error: {}\n", body);
}

CommandError error_already_reported(std::string text) {
  // The text is kept for callers of text(), while report_exit returns 1 without printing it again.
  CommandError error = error_from_string(std::move(text));
  error.already_reported_ = true;
  return error;
}

int report_exit(CommandOutcome const& outcome, std::ostream& err) {
  if (outcome) return 0;
  if (outcome.error().already_reported()) return 1;
  // A failed write to the error stream changes nothing: the status stays 1.
  err << error_report(outcome.error());
  err.flush();
  return 1;
}

}  // namespace orbel::cli
