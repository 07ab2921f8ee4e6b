// SPDX-License-Identifier: Apache-2.0
#include "testing/scripted_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "app/local_files.h"

namespace orv::app::testing {
namespace {

std::string Describe(const std::vector<std::string>& buttons) {
  std::string text = "[";
  for (const std::string& button : buttons) {
    text += (text.size() > 1 ? ", " : "") + button;
  }
  return text + "]";
}

}  // namespace

ScriptedPlatform::ScriptedPlatform() = default;

ScriptedPlatform::~ScriptedPlatform() {
  for (std::thread& worker : workers_) {
    worker.join();
  }
  for (const ExpectedBox& box : expected_boxes_) {
    ADD_FAILURE() << "expected message box never shown: \"" << box.message << "\"";
  }
  for (std::size_t i = 0; i < expected_panels_.size(); ++i) {
    ADD_FAILURE() << "expected chooser never shown";
  }
  const std::lock_guard lock(mutex_);
  if (!ui_queue_.empty()) {
    ADD_FAILURE() << ui_queue_.size() << " UI task(s) left queued at the end of the test";
  }
}

void ScriptedPlatform::expectBox(ExpectedBox box) { expected_boxes_.push_back(std::move(box)); }

void ScriptedPlatform::expectAlert(const std::string& message) {
  ExpectedBox box;
  box.message = message;
  box.style = AlertStyle::kInformational;
  box.buttons = std::vector<std::string>{};
  expectBox(std::move(box));
}

void ScriptedPlatform::expectPanel(ExpectedPanel panel) {
  expected_panels_.push_back(std::move(panel));
}

void ScriptedPlatform::serveUiQueueUntilWorkersEnd() {
  for (;;) {
    runUiQueue();
    std::unique_lock lock(mutex_);
    ui_queue_changed_.wait(lock, [this] { return !ui_queue_.empty() || running_workers_ == 0; });
    if (ui_queue_.empty() && running_workers_ == 0) {
      break;
    }
  }
  for (std::thread& worker : workers_) {
    worker.join();
  }
  workers_.clear();
}

void ScriptedPlatform::runUiQueue() {
  // Serial, as the real queue: a box shown by a task holds back the tasks behind it.
  if (running_ui_queue_) {
    return;
  }
  running_ui_queue_ = true;
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(mutex_);
      if (ui_queue_.empty()) {
        break;
      }
      task = std::move(ui_queue_.front());
      ui_queue_.pop_front();
    }
    task();
  }
  running_ui_queue_ = false;
}

std::size_t ScriptedPlatform::queuedUiTasks() const {
  const std::lock_guard lock(mutex_);
  return ui_queue_.size();
}

std::vector<std::string> ScriptedPlatform::logLines() const {
  const std::lock_guard lock(mutex_);
  return log_;
}

int ScriptedPlatform::runModal(const MessageBox& box) {
  if (modal_loops_serve_queue_) {
    runUiQueue();
  }
  boxes_.push_back({box.message, box.style, box.buttons, box.escape_button, box.return_button,
                    box.accessory ? std::string(box.accessory->identifier()) : std::string()});
  if (expected_boxes_.empty()) {
    ADD_FAILURE() << "unexpected message box: \"" << box.message << "\" " << Describe(box.buttons);
    return kFirstButton;
  }
  ExpectedBox expected = std::move(expected_boxes_.front());
  expected_boxes_.pop_front();
  EXPECT_EQ(box.message, expected.message);
  if (expected.style) {
    EXPECT_EQ(box.style, *expected.style) << "style of \"" << box.message << "\"";
  }
  if (expected.buttons) {
    EXPECT_EQ(box.buttons, *expected.buttons) << "buttons of \"" << box.message << "\"";
  }
  const std::size_t button_count = std::max<std::size_t>(box.buttons.size(), 1);
  EXPECT_GE(expected.answer, kFirstButton);
  EXPECT_LT(expected.answer, kFirstButton + static_cast<int>(button_count))
      << "the answer names a button the box does not have";

  if (box.accessory) {
    box.accessory->viewWillAppear();
  }
  // A real modal loop keeps serving the UI queue while the box is up: what the accessory queued
  // as it appeared shows over this box.
  if (modal_loops_serve_queue_) {
    runUiQueue();
  }
  if (expected.while_shown) {
    expected.while_shown(box.accessory);
  }
  if (box.accessory) {
    box.accessory->viewDidDisappear();
  }
  return expected.answer;
}

OpenPanelResult ScriptedPlatform::runOpenPanel(const OpenPanel& panel) {
  if (expected_panels_.empty()) {
    ADD_FAILURE() << "unexpected chooser";
    return {};
  }
  ExpectedPanel expected = std::move(expected_panels_.front());
  expected_panels_.pop_front();
  if (expected.check) {
    expected.check(panel);
  }
  return expected.answer;
}

void ScriptedPlatform::showWindow(ViewController& view) {
  if (std::find(open_windows_.begin(), open_windows_.end(), &view) == open_windows_.end()) {
    open_windows_.push_back(&view);
  }
  view.viewWillAppear();
}

void ScriptedPlatform::closeWindow(ViewController& view) {
  const auto open = std::find(open_windows_.begin(), open_windows_.end(), &view);
  if (open == open_windows_.end()) {
    return;
  }
  open_windows_.erase(open);
  view.viewDidDisappear();
}

void ScriptedPlatform::runWithProgress(Pane& covered, Label* stage, std::function<void()> task,
                                       std::function<void()> done) {
  covered.setEnabled(false);
  if (stage != nullptr) {
    progress_stages_.push_back(stage->text());
    if (watched_stages_.insert(stage).second) {
      stage->onChange([this, stage] { progress_stages_.push_back(stage->text()); });
    }
  }
  std::function<void()> end = [&covered, done = std::move(done)] {
    covered.setEnabled(true);
    if (done) {
      done();
    }
  };
  if (!background_workers_) {
    // A real thread, so a task that touches thread-bound state shows up under the sanitizers.
    std::thread worker(std::move(task));
    worker.join();
    postToUiThread(std::move(end));
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    ++running_workers_;
  }
  workers_.emplace_back([this, task = std::move(task), end = std::move(end)]() mutable {
    task();
    {
      // The end is queued behind what the task queued, and the worker counts as ended with it.
      const std::lock_guard lock(mutex_);
      ui_queue_.push_back(std::move(end));
      --running_workers_;
    }
    ui_queue_changed_.notify_all();
  });
}

void ScriptedPlatform::postToUiThread(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    ui_queue_.push_back(std::move(task));
  }
  ui_queue_changed_.notify_all();
}

void ScriptedPlatform::exitProcess(int status) {
  EXPECT_FALSE(exit_status_.has_value()) << "the process was ended twice";
  exit_status_ = status;
}

void ScriptedPlatform::setEnvironment(const std::string& name, std::string value) {
  const std::lock_guard lock(mutex_);
  environment_[name] = std::move(value);
}

void ScriptedPlatform::unsetEnvironment(const std::string& name) {
  const std::lock_guard lock(mutex_);
  environment_.erase(name);
}

void ScriptedPlatform::failWritesTo(const std::string& path, int error) {
  const std::lock_guard lock(mutex_);
  failing_writes_[path] = error;
}

void ScriptedPlatform::truncateWritesTo(const std::string& path, std::size_t size) {
  const std::lock_guard lock(mutex_);
  truncated_writes_[path] = size;
}

std::optional<std::string> ScriptedPlatform::environment(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  const auto found = environment_.find(name);
  if (found == environment_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> ScriptedPlatform::readFile(const std::string& path) const {
  if (real_files_) {
    return ReadWholeFile(path);
  }
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) {
    return std::nullopt;
  }
  return found->second;
}

bool ScriptedPlatform::fileExists(const std::string& path) const {
  if (real_files_) {
    return RegularFileExists(path);
  }
  const std::lock_guard lock(mutex_);
  return files_.contains(path);
}

int ScriptedPlatform::createFile(const std::string& path, const std::string& bytes) {
  std::unique_lock lock(mutex_);
  if (const auto failing = failing_writes_.find(path); failing != failing_writes_.end()) {
    return failing->second;
  }
  std::string kept = bytes;
  if (const auto truncated = truncated_writes_.find(path); truncated != truncated_writes_.end()) {
    kept.resize(std::min(kept.size(), truncated->second));
  }
  if (real_files_) {
    lock.unlock();
    return WriteFileAtomically(path, kept);
  }
  files_[path] = std::move(kept);
  return 0;
}

int ScriptedPlatform::createNewFile(const std::string& path, const std::string& bytes) {
  // Checked and created under one lock, so two threads cannot both create the in-memory file.
  std::unique_lock lock(mutex_);
  if (real_files_ ? RegularFileExists(path) : files_.contains(path)) {
    return EEXIST;
  }
  if (const auto failing = failing_writes_.find(path); failing != failing_writes_.end()) {
    return failing->second;
  }
  if (real_files_) {
    lock.unlock();
    return WriteNewFile(path, bytes);
  }
  files_[path] = bytes;
  return 0;
}

int ScriptedPlatform::removeFile(const std::string& path) {
  if (real_files_) {
    return RemoveFile(path);
  }
  const std::lock_guard lock(mutex_);
  return files_.erase(path) == 1 ? 0 : ENOENT;
}

std::optional<Platform::FileStamp> ScriptedPlatform::fileStamp(const std::string& path) const {
  if (real_files_) {
    return FileStampOf(path);
  }
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) {
    return std::nullopt;
  }
  return FileStamp{
      .modified_ns = static_cast<std::int64_t>(std::hash<std::string>{}(found->second)),
      .size = found->second.size()};
}

int ScriptedPlatform::makeFolders(const std::string& path) {
  return real_files_ ? MakeFolders(path) : 0;
}

Platform::PathKind ScriptedPlatform::pathKind(const std::string& path) const {
  if (real_files_) {
    return Platform::pathKind(path);
  }
  const std::lock_guard lock(mutex_);
  if (files_.contains(path)) {
    return PathKind::kFile;
  }
  const auto below = files_.lower_bound(path + "/");
  return below != files_.end() && below->first.starts_with(path + "/") ? PathKind::kFolder
                                                                       : PathKind::kNone;
}

int ScriptedPlatform::moveAside(const std::string& from, const std::string& to) {
  if (real_files_) {
    return Platform::moveAside(from, to);
  }
  const std::lock_guard lock(mutex_);
  if (files_.contains(to)) {
    return EEXIST;
  }
  auto found = files_.extract(from);
  if (found.empty()) {
    return ENOENT;
  }
  found.key() = to;
  files_.insert(std::move(found));
  return 0;
}

std::optional<std::vector<std::string>> ScriptedPlatform::folderEntries(
    const std::string& folder) const {
  if (real_files_) {
    return Platform::folderEntries(folder);
  }
  const std::lock_guard lock(mutex_);
  const std::string prefix = folder + "/";
  std::set<std::string> names;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string rest = it->first.substr(prefix.size());
    names.insert(rest.substr(0, rest.find('/')));
  }
  return std::vector<std::string>(names.begin(), names.end());
}

std::unique_ptr<Platform::FileLock> ScriptedPlatform::lockFile(const std::string& path) {
  if (real_files_) {
    return Platform::lockFile(path);
  }
  struct Held : FileLock {
    explicit Held(std::mutex& mutex) : lock(mutex) {}
    std::unique_lock<std::mutex> lock;
  };
  return std::make_unique<Held>(file_lock_);
}

void ScriptedPlatform::sleepFor(std::chrono::milliseconds duration) {
  if (during_sleep_) {
    during_sleep_();
  }
  const std::lock_guard lock(mutex_);
  sleeps_.push_back(duration);
}

void ScriptedPlatform::log(const std::string& line) {
  const std::lock_guard lock(mutex_);
  log_.push_back(line);
}

}  // namespace orv::app::testing
