// SPDX-License-Identifier: Apache-2.0
// Answers the tool's modal message boxes from a GUI test: a real modal loop blocks the test's own
// code, so the answers run from a timer inside that loop.
#ifndef ORV_TESTS_GUI_MODAL_ANSWERS_H
#define ORV_TESTS_GUI_MODAL_ANSWERS_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/message_dialog.h"

namespace orv::desktop::gui_testing {

using BoxAnswer = std::function<void(MessageDialog&)>;

// AnswerModalBoxes answers the next message boxes that appear, in order, each with its function;
// |record| sees each box first. The timer belongs to |owner| and stops after the last answer.
inline void AnswerModalBoxes(QObject* owner, std::vector<BoxAnswer> answers,
                             std::function<void(MessageDialog&)> record) {
  auto* timer = new QTimer(owner);
  auto remaining = std::make_shared<std::deque<BoxAnswer>>(answers.begin(), answers.end());
  auto last = std::make_shared<QPointer<MessageDialog>>();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, remaining, last, record] {
    auto* dialog = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == last->data() || !dialog->isVisible()) return;
    *last = dialog;
    record(*dialog);
    BoxAnswer answer = std::move(remaining->front());
    remaining->pop_front();
    if (remaining->empty()) timer->stop();
    answer(*dialog);
  });
  timer->start(10);
}

// ClickButton answers a box with its button number |index| (0 for the first).
inline BoxAnswer ClickButton(int index) {
  return [index](MessageDialog& dialog) {
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("button%1").arg(index));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  };
}

// AnswerChooser answers the next file chooser with |path|, once |look| has seen it. The chooser
// resolves the chosen name against its folder's listing, which a thread of its own reads: until
// that has arrived, accepting does nothing, so the answer is given again until the chooser has
// gone. The timer belongs to |owner|.
inline void AnswerChooser(QObject* owner, const QString& path,
                          std::function<void(QFileDialog&)> look = nullptr) {
  auto* poll = new QTimer(owner);
  auto answering = std::make_shared<QPointer<QFileDialog>>();
  auto started = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    if (*started && (answering->isNull() || !answering->data()->isVisible())) {
      poll->stop();
      poll->deleteLater();
      return;
    }
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr || !chooser->isVisible()) return;
    const bool folders = chooser->fileMode() == QFileDialog::Directory;
    if (!*started) {
      *started = true;
      *answering = chooser;
      if (look) look(*chooser);
      // A folder chooser takes the folder it shows.
      if (folders) chooser->setDirectory(path);
    }
    if (chooser != answering->data()) return;
    // Typed into its name field, as a customer does: selectFile leaves a field that has the focus
    // alone.
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!folders && name != nullptr) {
      name->setText(path);
    } else if (!folders) {
      chooser->selectFile(path);
    }
    QMetaObject::invokeMethod(chooser, "accept");
  });
  poll->start(10);
}

}  // namespace orv::desktop::gui_testing

#endif  // ORV_TESTS_GUI_MODAL_ANSWERS_H
