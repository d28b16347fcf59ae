#pragma once
// A file chooser that holds every question until the test releases it, as
// a user who keeps the dialog open: the asking thread blocks in the call,
// the way it blocks in zenity or the portal. Its questions are recorded.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"

namespace orbel::test {

class GatedDialogs final : public app::ui::FileDialogs {
 public:
  // What every question is answered once released.
  explicit GatedDialogs(app::ui::DialogResult answer) : answer_(std::move(answer)) {}

  app::ui::DialogResult pick_folder(std::string const& title) override {
    return hold({.kind = app::ui::DialogQuestion::Kind::Folder, .title = title});
  }
  app::ui::DialogResult pick_file(std::string const& title, std::optional<std::filesystem::path> const& start,
                                  std::vector<app::ui::FileFilter> const& filters) override {
    return hold({.kind = app::ui::DialogQuestion::Kind::OpenFile, .title = title, .start_folder = start,
                 .filters = filters});
  }
  app::ui::DialogResult save_file(std::string const& title, std::optional<std::filesystem::path> const& start,
                                  std::string const& name, std::vector<app::ui::FileFilter> const& filters) override {
    return hold({.kind = app::ui::DialogQuestion::Kind::SaveFile, .title = title, .start_folder = start,
                 .default_name = name, .filters = filters});
  }
  void close_dialog() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // What later questions are answered once released.
  void answer_with(app::ui::DialogResult answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

  // The user gives up the question held now from the window: it returns as
  // a dialog ended from outside does; later questions are held as usual.
  void cancel_dialog() override {
    std::lock_guard lock(mutex_);
    cancel_next_ = true;
    ++cancels_;
    changed_.notify_all();
  }
  void set_parent_window(std::uint64_t x11_window) override { parent_ = x11_window; }
  std::uint64_t parent_window() const { return parent_; }
  std::size_t cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }

  // Lets the questions held and every later one be answered; `before`, if
  // given, runs on the asking thread just before the answer is returned.
  void release(std::function<void()> before = {}) {
    std::lock_guard lock(mutex_);
    released_ = true;
    before_ = std::move(before);
    changed_.notify_all();
  }
  // Waits (real time, bounded) until `n` questions were asked; whether they were.
  bool wait_asked(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return asked_.size() >= n; });
  }
  // Waits until `n` answers have been returned.
  bool wait_answered(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return answered_ >= n; });
  }
  std::vector<app::ui::DialogQuestion> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  app::ui::DialogResult hold(app::ui::DialogQuestion question) {
    std::unique_lock lock(mutex_);
    asked_.push_back(std::move(question));
    changed_.notify_all();
    // A closed dialog answers as zenity does when it is ended.
    changed_.wait(lock, [&] { return released_ || closed_ || cancel_next_; });
    bool const ended = closed_ || std::exchange(cancel_next_, false);
    app::ui::DialogResult answer = ended ? app::ui::DialogResult(std::unexpected(std::string("closed"))) : answer_;
    if (before_) before_();
    ++answered_;
    changed_.notify_all();
    return answer;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  app::ui::DialogResult answer_;
  std::vector<app::ui::DialogQuestion> asked_;
  std::function<void()> before_;
  std::size_t answered_ = 0;
  bool released_ = false;
  bool closed_ = false;
  bool cancel_next_ = false;
  std::size_t cancels_ = 0;
  std::atomic<std::uint64_t> parent_{0};
};

}  // namespace orbel::test
