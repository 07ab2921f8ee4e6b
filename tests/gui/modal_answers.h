// Answers the tool's modal message boxes from a GUI test: a real modal loop blocks the test's own
// code, so the answers run from a timer inside that loop.
#ifndef ORV_TESTS_GUI_MODAL_ANSWERS_H
#define ORV_TESTS_GUI_MODAL_ANSWERS_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "message_dialog.h"

namespace orv::app::qt::gui_testing {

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

}  // namespace orv::app::qt::gui_testing

#endif  // ORV_TESTS_GUI_MODAL_ANSWERS_H
