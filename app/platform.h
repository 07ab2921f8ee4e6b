// SPDX-License-Identifier: Apache-2.0
// The platform seam: every modal and system service the controllers use, the window half here
// over the system half of app/system_platform.h. The Qt program implements it in desktop/; the
// tests use the scripted implementation in testing/. Controllers never reach the toolkit, the
// process or the file system any other way, so they run headless.
//
// Threads: every operation is called on the UI thread unless its comment says otherwise. The
// ones a worker of runWithProgress may call are postToUiThread and those the system half names
// (environment, the file functions, sleepFor and log); an implementation makes them safe to call
// from any thread, also at the same time as each other.
#ifndef ORV_APP_PLATFORM_H
#define ORV_APP_PLATFORM_H

#include <functional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/system_platform.h"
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

class Platform : public SystemPlatform {
 public:
  ~Platform() override = default;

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

  // exitProcess ends the program with |status| at once, saving nothing. In the real program it
  // does not return; a scripted platform records the status and returns, so callers must stop
  // their work right after calling it.
  virtual void exitProcess(int status) = 0;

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
