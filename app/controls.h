// SPDX-License-Identifier: Apache-2.0
// Observable control models. The controllers own every control and change it only through these
// classes; a toolkit (desktop/ or the scripted platform of the tests) binds a widget to a model by
// reading its state once and then following its change listeners, and forwards the user's input
// back through the same setters (setText, press, ...). Nothing here knows about a toolkit.
//
// Every listener runs synchronously on the thread that made the change, which is always the UI
// thread. A setter that does not change the value notifies nobody, so a widget may write back
// what it was just told without looping.
#ifndef ORV_APP_CONTROLS_H
#define ORV_APP_CONTROLS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orv::app {

class ViewController;

// Listeners is a list of plain callbacks run in the order they were added.
class Listeners {
 public:
  void add(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  void notify() const {
    // A copy, so a listener may add another listener without invalidating the loop.
    auto listeners = listeners_;
    for (const auto& listener : listeners) {
      listener();
    }
  }

 private:
  std::vector<std::function<void()>> listeners_;
};

// Control is the common part of every control: whether it takes input and whether it is shown.
class Control {
 public:
  virtual ~Control() = default;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { change(enabled_, enabled); }

  bool hidden() const { return hidden_; }
  virtual void setHidden(bool hidden) { change(hidden_, hidden); }

  // onChange registers a listener that runs after any property of the control changed.
  void onChange(std::function<void()> listener) { changed_.add(std::move(listener)); }

 protected:
  template <typename T>
  void change(T& field, T value) {
    if (field == value) {
      return;
    }
    field = std::move(value);
    changed_.notify();
  }

 private:
  bool enabled_ = true;
  bool hidden_ = false;
  Listeners changed_;
};

// TextField is a one-line text entry; a masked field shows bullets in place of its text.
class TextField : public Control {
 public:
  explicit TextField(bool masked = false) : masked_(masked) {}

  bool masked() const { return masked_; }
  const std::string& text() const { return text_; }
  // setText replaces the text; a widget calls it for every edit the user makes.
  void setText(std::string text) { change(text_, std::move(text)); }

  // onReturn registers what pressing Return in the field does (e.g. the password field logs in).
  void onReturn(std::function<void()> action) { return_action_ = std::move(action); }
  // pressReturn is what a widget calls when the user presses Return in the field.
  void pressReturn() const {
    if (enabled() && return_action_) {
      return_action_();
    }
  }

 private:
  bool masked_;
  std::string text_;
  std::function<void()> return_action_;
};

// Button has a title and an action; press() runs the action only while the button is enabled.
class Button : public Control {
 public:
  explicit Button(std::string title = {}) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { change(title_, std::move(title)); }

  void setAction(std::function<void()> action) { action_ = std::move(action); }
  // press is what a widget calls when the user clicks the button.
  void press() const {
    if (enabled() && !hidden() && action_) {
      action_();
    }
  }

 private:
  std::string title_;
  std::function<void()> action_;
};

// AttributedText is text with the few attributes the tool uses: a link target, a colour, an
// underline and a font. Empty members mean "the toolkit's default".
struct AttributedText {
  std::string text;
  std::string link;         // address opened when the text is clicked
  std::string colour;       // "blue", or empty
  bool underline = false;   // single line under the whole text
  std::string font_family;  // e.g. "Lucida Grande"
  double font_size = 0;     // points; 0 for the default size

  bool operator==(const AttributedText&) const = default;
};

// Label shows read-only text, plain or attributed; a selectable label lets the user click a link
// and copy the text.
class Label : public Control {
 public:
  explicit Label(std::string text = {}) { attributed_.text = std::move(text); }

  const std::string& text() const { return attributed_.text; }
  const AttributedText& attributedText() const { return attributed_; }
  bool selectable() const { return selectable_; }

  // setText replaces the text and drops any attributes.
  void setText(std::string text) {
    AttributedText plain;
    plain.text = std::move(text);
    change(attributed_, std::move(plain));
  }
  void setAttributedText(AttributedText text) { change(attributed_, std::move(text)); }
  void setSelectable(bool selectable) { change(selectable_, selectable); }

 private:
  AttributedText attributed_;
  bool selectable_ = false;
};

// Pane is a part of a window that is shown or hidden as a whole. Turning it from hidden to
// visible runs its appearance steps; turning it from visible to hidden runs its leaving steps.
// Setting the state it already has runs nothing. The change listeners (the widget) run before
// the steps, so a step that opens a modal box finds the pane already on screen.
class Pane : public Control {
 public:
  explicit Pane(std::string name, bool hidden = true) : name_(std::move(name)) {
    Control::setHidden(hidden);
  }

  const std::string& name() const { return name_; }

  void setHidden(bool hidden) override {
    if (hidden == this->hidden()) {
      return;
    }
    Control::setHidden(hidden);
    (hidden ? leaving_ : appearing_).notify();
  }

  void onAppear(std::function<void()> step) { appearing_.add(std::move(step)); }
  void onLeave(std::function<void()> step) { leaving_.add(std::move(step)); }

  // content is the controller whose view fills the pane (null while its place is empty); the
  // toolkit builds the widgets for it from its identifier. A content's viewWillAppear and
  // viewDidDisappear are wired to the pane by whoever sets it (see MainController).
  ViewController* content() const { return content_; }
  void setContent(ViewController* content) { content_ = content; }

 private:
  std::string name_;
  Listeners appearing_;
  Listeners leaving_;
  ViewController* content_ = nullptr;
};

// TableDataSource feeds a TableView: one row count and one text per cell, by column identifier.
// Cells are never editable.
class TableDataSource {
 public:
  virtual ~TableDataSource() = default;
  virtual int numberOfRows(const std::string& table_identifier) const = 0;
  virtual std::string cellText(const std::string& table_identifier,
                               const std::string& column_identifier, int row) const = 0;
};

struct TableColumn {
  std::string identifier;
  std::string title;
};

// TableView is a two-column table. A widget asks the data source anew for every row and cell
// after each reload; it keeps nothing of its own.
class TableView : public Control {
 public:
  TableView(std::string identifier, std::vector<TableColumn> columns)
      : identifier_(std::move(identifier)), columns_(std::move(columns)) {}

  const std::string& identifier() const { return identifier_; }
  const std::vector<TableColumn>& columns() const { return columns_; }

  const TableDataSource* dataSource() const { return data_source_; }
  void setDataSource(const TableDataSource* source) { data_source_ = source; }

  int numberOfRows() const { return data_source_ ? data_source_->numberOfRows(identifier_) : 0; }
  std::string cellText(const std::string& column_identifier, int row) const {
    return data_source_ ? data_source_->cellText(identifier_, column_identifier, row)
                        : std::string();
  }

  // reloadData tells the widget to ask the data source again.
  void reloadData() { reloaded_.notify(); }
  void onReload(std::function<void()> listener) { reloaded_.add(std::move(listener)); }

  // selectedRow is -1 while no row is selected; a widget reports the user's selection here.
  int selectedRow() const { return selected_row_; }
  void setSelectedRow(int row) { change(selected_row_, row); }

 private:
  std::string identifier_;
  std::vector<TableColumn> columns_;
  const TableDataSource* data_source_ = nullptr;
  int selected_row_ = -1;
  Listeners reloaded_;
};

// WebView shows a page. load() asks for a new load every time it is called, also for the address
// already shown; the widget loads asynchronously and never blocks the UI thread.
class WebView : public Control {
 public:
  const std::string& url() const { return url_; }
  int loadCount() const { return load_count_; }

  // load starts loading |url|: an https address or a file:// address of one of the tool's
  // resources. An empty address loads nothing.
  void load(std::string url) {
    if (url.empty()) {
      return;
    }
    url_ = std::move(url);
    ++load_count_;
    loads_.notify();
  }
  void onLoad(std::function<void()> listener) { loads_.add(std::move(listener)); }

 private:
  std::string url_;
  int load_count_ = 0;
  Listeners loads_;
};

}  // namespace orv::app

#endif  // ORV_APP_CONTROLS_H
