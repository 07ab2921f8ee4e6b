// SPDX-License-Identifier: Apache-2.0
// The platform seam: every modal and system service the controllers use. The Qt program
// implements it in desktop/; the tests use the scripted implementation in testing/. Controllers
// never reach the toolkit, the process or the file system any other way, so they run headless.
//
// Threads: every operation is called on the UI thread unless its comment says otherwise. The
// ones a worker of runWithProgress may call are postToUiThread, environment, the file functions
// (readFile to lockFile), sleepFor and log; an implementation makes them safe to call from
// any thread, also at the same time as each other.
#ifndef ORV_APP_PLATFORM_H
#define ORV_APP_PLATFORM_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/view_controller.h"

namespace orv::app {

enum class AlertStyle { kInformational, kWarning };

// runModal answers kFirstButton for the first button, kFirstButton + 1 for the second, and so on.
inline constexpr int kFirstButton = 1000;
inline constexpr int kSecondButton = 1001;

// MessageBox describes one modal message box.
struct MessageBox {
  std::string message = {};  // shown unchanged, line breaks included
  AlertStyle style = AlertStyle::kWarning;
  // Button titles, left to right in reading order. Empty: one default acknowledgement button
  // whose caption is the toolkit's choice.
  std::vector<std::string> buttons = {};
  // Which button (by index) the Escape and Return keys press; -1 for none. Unless a caller says
  // otherwise, Return presses the first button and Escape nothing.
  int escape_button = -1;
  int return_button = 0;
  // An optional view shown below the message text. The platform runs its viewWillAppear before
  // the box shows and its viewDidDisappear after a button was pressed, before runModal returns.
  // The caller keeps ownership.
  ViewController* accessory = nullptr;
};

// OpenPanel describes a folder or file chooser.
struct OpenPanel {
  bool can_choose_files = true;
  bool can_choose_directories = false;
  bool allows_multiple_selection = false;
  std::vector<std::string> allowed_file_types =
      {};  // extensions without the dot, e.g. "pfx"; empty: all
  // What the chooser is for, shown as its title; empty: the tool's name.
  std::string title = {};
  // A stable name for what the chooser is for ("download-folder"): it opens in the folder last
  // chosen for the same purpose, also in an earlier run. Empty: in the home folder.
  std::string purpose = {};
};

struct OpenPanelResult {
  bool confirmed = false;               // the user pressed the confirm button
  std::vector<std::string> paths = {};  // the chosen entries, absolute, in the order chosen
};

class Platform {
 public:
  virtual ~Platform() = default;

  // runModal shows |box| and blocks until the user presses a button; returns 1000 + its index.
  // UI tasks queued before the call run first, unless the call comes from one of them, so a
  // message queued just before the box is read before it, not over it. Other events keep being
  // processed while the box is up, as usual for a modal loop.
  virtual int runModal(const MessageBox& box) = 0;

  // runOpenPanel shows a modal chooser and blocks until the user confirms or cancels. When
  // confirmed, paths holds at least one entry.
  virtual OpenPanelResult runOpenPanel(const OpenPanel& panel) = 0;

  // showWindow opens |view| in a window of its own over the main window (the FAQ view, or the
  // agreement shown on its own) and returns at once; viewWillAppear runs as it opens.
  // closeWindow closes it again and runs viewDidDisappear; closing a view that is not open does
  // nothing. The caller keeps ownership and keeps |view| alive while it is open.
  virtual void showWindow(ViewController& view) = 0;
  virtual void closeWindow(ViewController& view) = 0;

  // runWithProgress covers |covered| with a busy overlay, runs |task| on a new thread and returns
  // at once. When |task| has returned, the overlay goes away on the UI thread and |done| runs
  // there. The user cannot use the covered pane meanwhile. The overlay shows the text of |stage|
  // (when given) and follows its changes, which the task makes through postToUiThread; the caller
  // keeps |stage| alive until |done| has run.
  virtual void runWithProgress(Pane& covered, Label* stage, std::function<void()> task,
                               std::function<void()> done) = 0;

  // postToUiThread queues |task| to run later on the UI thread and returns at once, without
  // waiting. Callable from any thread. Tasks run in the order they were queued.
  virtual void postToUiThread(std::function<void()> task) = 0;

  // arguments returns the command line, the program path first.
  virtual std::vector<std::string> arguments() const = 0;

  // exitProcess ends the program with |status| at once, saving nothing. In the real program it
  // does not return; a scripted platform records the status and returns, so callers must stop
  // their work right after calling it.
  virtual void exitProcess(int status) = 0;

  // environment returns the value of the environment variable |name| ("HOME"), or nothing.
  // Callable from any thread: the environment is set up before any worker starts and only read
  // afterwards.
  virtual std::optional<std::string> environment(const std::string& name) const = 0;

  // The file functions are callable from any thread: a worker writes the key before it sends the
  // request that names it, and files the certificate when it comes. Two calls on one path from
  // different threads at once leave it as one of them would, never a mix.
  //
  // readFile returns the whole content of |path|; a missing or unreadable file reads as nothing.
  virtual std::optional<std::string> readFile(const std::string& path) const = 0;
  // fileExists tells whether |path| names an existing file.
  virtual bool fileExists(const std::string& path) const = 0;
  // createFile creates |path| or replaces it with a file holding |bytes|, readable by its owner
  // only. The replacement is atomic and on disk when it returns: |path| holds the old content or
  // the whole new one, never a part. Returns 0 on success, otherwise an error number (errno
  // style) and |path| is left as it was.
  virtual int createFile(const std::string& path, const std::string& bytes) = 0;
  // createNewFile creates |path| holding |bytes| as createFile does, but never replaces a file:
  // when |path| exists, also because another process created it meanwhile, it returns EEXIST and
  // leaves that file as it is. For files that must not be lost to a later write, such as a key
  // that waits for its certificate.
  virtual int createNewFile(const std::string& path, const std::string& bytes) = 0;
  // removeFile deletes |path|; returns 0 on success, otherwise an error number (errno style).
  virtual int removeFile(const std::string& path) = 0;

  // FileStamp tells one version of a file from another without reading it: a file rewritten
  // since the stamp was taken almost surely has another modification time or size.
  struct FileStamp {
    std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  // fileStamp returns the stamp of the regular file |path|, or nothing when there is none.
  virtual std::optional<FileStamp> fileStamp(const std::string& path) const = 0;
  // makeFolders creates |path| and the folders above it that are missing, each new one
  // accessible by its owner only. Returns 0 when |path| is a folder afterwards, otherwise an
  // error number (errno style).
  virtual int makeFolders(const std::string& path) = 0;

  // The state files the tool keeps for itself (the expiry records) need a little more than whole
  // files. These work on the local file system unless an implementation keeps its files
  // elsewhere (the scripted platform's in-memory files); like the other file functions they are
  // callable from any thread.
  //
  // PathKind tells what |path| names, without following a symbolic link.
  enum class PathKind { kNone, kFile, kLink, kFolder, kOther };
  virtual PathKind pathKind(const std::string& path) const;
  // moveAside gives whatever |from| names (a file, a link, a folder) the new name |to| in the
  // same folder, never replacing anything at |to|. Returns 0 or an error number (EEXIST).
  virtual int moveAside(const std::string& from, const std::string& to);
  // folderEntries returns the names in |folder| ("." and ".." left out), or nothing when it
  // cannot be read.
  virtual std::optional<std::vector<std::string>> folderEntries(const std::string& folder) const;
  // FileLock is an exclusive lock taken by lockFile; destroying it releases the lock.
  class FileLock {
   public:
    virtual ~FileLock() = default;
  };
  // lockFile waits until it holds the exclusive lock of the lock file |path| (created when
  // missing) against every other process and thread; nothing when it cannot be taken.
  virtual std::unique_ptr<FileLock> lockFile(const std::string& path);

  // localNow returns the current local wall-clock date and time, to the second, as a plain
  // date-time without zone (the RA service's validity times are of that kind).
  virtual std::chrono::local_seconds localNow() const = 0;
  // sleepFor blocks the calling thread for |duration|. Callable from any thread.
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;

  // log writes one diagnostic line. Callable from any thread.
  virtual void log(const std::string& line) = 0;

  // setWindowTitle sets the title of the main window.
  virtual void setWindowTitle(const std::string& title) = 0;

  // resourceFolder returns the folder that holds the tool's own resources (the one with
  // "EnvDetect/index.html"), without a trailing "/".
  virtual std::string resourceFolder() const = 0;

  // interfaceLanguage names the language the interface speaks as a BCP 47 tag: "zh-TW", the
  // tool's own, or "en". The program chooses it once, before any controller exists, and keeps it,
  // so a controller may ask whenever it shows something that is not one of its own texts (a web
  // page among the resources).
  virtual std::string interfaceLanguage() const = 0;
};

}  // namespace orv::app

#endif  // ORV_APP_PLATFORM_H
