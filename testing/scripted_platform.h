// SPDX-License-Identifier: Apache-2.0
// A Platform for headless tests. Message boxes and choosers are answered from queues of expected
// answers; every box, title and log line is recorded; the UI queue runs when the test says so and,
// once asked for, also as a message box is shown, as in the real program. The queue is serial
// either way: a task's own box does not run the tasks queued behind it. An unexpected dialog fails
// the test at once; an answer left unused, or a UI task left queued, fails it when the platform is
// destroyed.
//
// The test's thread is the UI thread. A worker that runWithProgress starts runs to its end before
// runWithProgress returns, unless runWorkersInBackground was called: then it runs beside the UI
// thread, as in the real program, and the test serves the UI queue meanwhile with
// serveUiQueueUntilWorkersEnd.
#ifndef ORV_APP_TESTING_SCRIPTED_PLATFORM_H
#define ORV_APP_TESTING_SCRIPTED_PLATFORM_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/platform.h"

namespace orv::app::testing {

// ExpectedBox is one message box a test expects, and how to answer it.
struct ExpectedBox {
  std::string message = {};
  // Checked when set.
  std::optional<AlertStyle> style = std::nullopt;
  std::optional<std::vector<std::string>> buttons = std::nullopt;
  // The value runModal returns: 1000 for the first button, ...
  int answer = kFirstButton;
  // Runs while the box is shown, after the accessory's viewWillAppear: the test "types" into the
  // embedded view here. Receives the accessory (null when the box has none).
  std::function<void(ViewController*)> while_shown = nullptr;
};

struct ExpectedPanel {
  OpenPanelResult answer;
  // Runs with the chooser's options, so a test can check them.
  std::function<void(const OpenPanel&)> check = nullptr;
};

struct RecordedBox {
  std::string message;
  AlertStyle style;
  std::vector<std::string> buttons;
  int escape_button;
  int return_button;
  std::string accessory;  // the accessory's identifier, empty for none
};

class ScriptedPlatform : public Platform {
 public:
  ScriptedPlatform();
  ~ScriptedPlatform() override;

  // Expectations.
  void expectBox(ExpectedBox box);
  // expectAlert expects the box alertMessage shows: informational, the default button only.
  void expectAlert(const std::string& message);
  void expectPanel(ExpectedPanel panel);

  // serveUiQueueInModalLoops makes every message box run the queued UI tasks before it shows and
  // while it is open, as in the real program: a message queued before a box shows before it.
  void serveUiQueueInModalLoops() { modal_loops_serve_queue_ = true; }

  // runWorkersInBackground makes runWithProgress return while its task still runs on its own
  // thread, so the UI thread and the worker run together.
  void runWorkersInBackground() { background_workers_ = true; }
  // serveUiQueueUntilWorkersEnd runs queued UI tasks, and waits for the ones workers queue, until
  // every worker has ended and the queue is empty: the UI thread's event loop while a worker runs.
  void serveUiQueueUntilWorkersEnd();

  // runUiQueue runs queued UI tasks, also those they queue, until the queue is empty.
  void runUiQueue();
  std::size_t queuedUiTasks() const;

  // Setup.
  void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  void setEnvironment(const std::string& name, std::string value);
  void unsetEnvironment(const std::string& name);
  void setResourceFolder(std::string folder) { resource_folder_ = std::move(folder); }
  // setInterfaceLanguage sets the tag interfaceLanguage answers; Traditional Chinese ("zh-TW")
  // unless set.
  void setInterfaceLanguage(std::string tag) { interface_language_ = std::move(tag); }
  void setNow(std::chrono::local_seconds now) { now_ = now; }
  // duringSleep runs |action| at every sleepFor, on the sleeping thread and before the sleep is
  // recorded: what a customer does while a worker waits.
  void duringSleep(std::function<void()> action) { during_sleep_ = std::move(action); }
  // The in-memory file system. Its functions of the Platform may be called from any thread; the
  // test reads or changes files() itself only while no worker runs.
  std::map<std::string, std::string>& files() { return files_; }
  // useRealFiles sends the file operations to the local file system instead of files(), for
  // tests that check what lands on disk.
  void useRealFiles() { real_files_ = true; }
  // failWritesTo makes createFile of |path| fail with |error|, leaving the file untouched.
  void failWritesTo(const std::string& path, int error);
  // truncateWritesTo makes createFile of |path| report success but keep only the first |size|
  // bytes, as a file system that loses data would.
  void truncateWritesTo(const std::string& path, std::size_t size);

  // Records.
  const std::vector<RecordedBox>& boxes() const { return boxes_; }
  std::vector<std::string> logLines() const;
  const std::vector<std::string>& titles() const { return titles_; }
  std::optional<int> exitStatus() const { return exit_status_; }
  const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }
  const std::vector<const ViewController*>& openWindows() const { return open_windows_; }
  // The texts the progress overlay's stage label showed, in order: the one it opened with, then
  // every change.
  const std::vector<std::string>& progressStages() const { return progress_stages_; }

  // Platform.
  int runModal(const MessageBox& box) override;
  OpenPanelResult runOpenPanel(const OpenPanel& panel) override;
  void showWindow(ViewController& view) override;
  void closeWindow(ViewController& view) override;
  void runWithProgress(Pane& covered, Label* stage, std::function<void()> task,
                       std::function<void()> done) override;
  void postToUiThread(std::function<void()> task) override;
  std::vector<std::string> arguments() const override { return arguments_; }
  void exitProcess(int status) override;
  std::optional<std::string> environment(const std::string& name) const override;
  std::optional<std::string> readFile(const std::string& path) const override;
  bool fileExists(const std::string& path) const override;
  int createFile(const std::string& path, const std::string& bytes) override;
  int createNewFile(const std::string& path, const std::string& bytes) override;
  int removeFile(const std::string& path) override;
  // In memory a file's modification time is a hash of its content, so a rewrite with other
  // bytes gets another stamp; folders are implied by the paths and always exist.
  std::optional<FileStamp> fileStamp(const std::string& path) const override;
  int makeFolders(const std::string& path) override;
  // In memory a path is a file when files() holds it and a folder when it holds a file below
  // it; a lock is one mutex for every path, which serialises the threads of one test.
  PathKind pathKind(const std::string& path) const override;
  int moveAside(const std::string& from, const std::string& to) override;
  std::optional<std::vector<std::string>> folderEntries(const std::string& folder) const override;
  std::unique_ptr<FileLock> lockFile(const std::string& path) override;
  std::chrono::local_seconds localNow() const override { return now_; }
  void sleepFor(std::chrono::milliseconds duration) override;
  void log(const std::string& line) override;
  void setWindowTitle(const std::string& title) override { titles_.push_back(title); }
  std::string resourceFolder() const override { return resource_folder_; }
  std::string interfaceLanguage() const override { return interface_language_; }

 private:
  std::deque<ExpectedBox> expected_boxes_;
  std::deque<ExpectedPanel> expected_panels_;
  std::vector<RecordedBox> boxes_;
  std::vector<std::string> titles_;
  std::vector<const ViewController*> open_windows_;
  std::vector<std::string> arguments_{"/usr/bin/orv-certtool"};
  std::vector<std::string> progress_stages_;
  std::set<const Label*> watched_stages_;
  std::string resource_folder_ = "/opt/orv/share/orv-certtool";
  std::string interface_language_ = "zh-TW";
  std::chrono::local_seconds now_;
  std::optional<int> exit_status_;
  bool running_ui_queue_ = false;  // the UI thread's, like the queue it guards
  bool modal_loops_serve_queue_ = false;
  bool background_workers_ = false;
  std::vector<std::thread> workers_;  // started in the background, joined by the UI thread
  bool real_files_ = false;           // set before any worker starts
  std::function<void()> during_sleep_;

  // Reached from other threads.
  mutable std::mutex mutex_;
  std::condition_variable ui_queue_changed_;  // a task was queued or a worker ended
  std::deque<std::function<void()>> ui_queue_;
  int running_workers_ = 0;
  std::vector<std::string> log_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::map<std::string, std::string> environment_;
  // The file functions lock mutex_ for the in-memory files and the write faults.
  std::map<std::string, std::string> files_;
  std::map<std::string, int> failing_writes_;
  std::map<std::string, std::size_t> truncated_writes_;
  std::mutex file_lock_;  // the in-memory lockFile
};

}  // namespace orv::app::testing

#endif  // ORV_APP_TESTING_SCRIPTED_PLATFORM_H
