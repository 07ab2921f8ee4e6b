// SPDX-License-Identifier: Apache-2.0
// Every text of the main window stays readable in a light and in a dark desktop palette: the
// contrast of each label's and button's text against what is drawn behind it, measured on the
// window as drawn, is at least 4.5:1 (the WCAG ratio for normal text), disabled items included.
// The palettes: the desktop's (the toolkit's light one offscreen; GTK's dark Adwaita in the run
// that tests/gui/CMakeLists.txt adds) and a dark one of the test's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "assembled_window.h"
#include "desktop/web/web_page.h"
#include "offscreen_app.h"
#include "testing/scripted_transport.h"
#include "workflows/workflow_fixture.h"

namespace orv::desktop {
namespace {

using workflows::CodeReply;
using workflows::QueryReply;

// RelativeLuminance is the WCAG 2 relative luminance of an opaque sRGB colour.
double RelativeLuminance(QRgb colour) {
  const auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
         0.0722 * linear(qBlue(colour));
}

double ContrastRatio(QRgb a, QRgb b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ContrastRatioTest, MatchesPublishedValues) {
  EXPECT_NEAR(ContrastRatio(qRgb(0, 0, 0), qRgb(255, 255, 255)), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(qRgb(0x77, 0x77, 0x77), qRgb(255, 255, 255)), 4.48, 0.01);
  EXPECT_NEAR(ContrastRatio(qRgb(0x76, 0x76, 0x76), qRgb(255, 255, 255)), 4.54, 0.01);
}

// TextArea is where |widget| draws its text, without the frame or indicator that a button
// draws around or beside it.
QRect TextArea(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->contentsRect();
  QStyleOptionButton option;
  option.initFrom(widget);
  QStyle::SubElement element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(widget) != nullptr) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(widget) != nullptr) element = QStyle::SE_RadioButtonContents;
  // Inside the contents, clear of a focus frame drawn at their edge.
  return widget->style()->subElementRect(element, &option, widget).adjusted(2, 2, -2, -2);
}

// DrawnContrast measures the text of |widget| as |window| draws it: the background is the
// commonest colour of the text's area, the text the colour there that stands out most from it.
double DrawnContrast(QWidget* window, QWidget* widget) {
  const QRect area = TextArea(widget).translated(widget->mapTo(window, QPoint()));
  const QImage image = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  }
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  }
  double best = 1.0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    best = std::max(best, ContrastRatio(it.key(), background));
  }
  return best;
}

// The text a widget shows, if any.
QString ShownText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  return {};
}

// A dark desktop palette, as Adwaita's dark variant gives the toolkit through the GTK theme.
QPalette DarkPalette() {
  QPalette dark;
  const QColor window(0x35, 0x35, 0x35), text(0xee, 0xee, 0xec), base(0x2d, 0x2d, 0x2d);
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    dark.setColor(group, QPalette::Window, window);
    dark.setColor(group, QPalette::Button, window);
    dark.setColor(group, QPalette::Base, base);
    dark.setColor(group, QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(group, QPalette::ToolTipBase, QColor(0x1b, 0x1b, 0x1b));
    dark.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    dark.setColor(group, QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    dark.setColor(group, QPalette::Mid, QColor(0x28, 0x28, 0x28));
    dark.setColor(group, QPalette::Dark, QColor(0x1b, 0x1b, 0x1b));
    dark.setColor(group, QPalette::Shadow, QColor(0x00, 0x00, 0x00));
    dark.setColor(group, QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    dark.setColor(group, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    dark.setColor(group, QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    dark.setColor(group, QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
    const QColor shown = group == QPalette::Disabled ? QColor(0x91, 0x91, 0x90) : text;
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text,
                            QPalette::ToolTipText, QPalette::BrightText}) {
      dark.setColor(group, role, shown);
    }
    dark.setColor(group, QPalette::PlaceholderText, QColor(0x91, 0x91, 0x90));
  }
  return dark;
}

struct PaletteCase {
  const char* name;
  bool dark;  // the test's own dark palette; otherwise the desktop's
};

class ContrastTest : public ::testing::TestWithParam<PaletteCase> {
 protected:
  ContrastTest() {
    if (GetParam().dark) QApplication::setPalette(DarkPalette());
    assembled_ = std::make_unique<gui_testing::AssembledWindow>(platform_, delegate_, web_views_);
    window_ = assembled_->window();
    window_->show();
  }
  ~ContrastTest() override {
    assembled_.reset();
    QApplication::setPalette(saved_);
  }

  // unreadable lists every shown text of the window whose contrast is under 4.5:1.
  std::vector<std::string> unreadable() {
    QTest::qWait(0);
    std::vector<std::string> found;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
      if (qobject_cast<QLabel*>(widget) == nullptr &&
          qobject_cast<QAbstractButton*>(widget) == nullptr) {
        continue;
      }
      if (!widget->isVisible() || ShownText(widget).trimmed().isEmpty()) continue;
      const double ratio = DrawnContrast(window_, widget);
      if (ratio < 4.5) {
        found.push_back(widget->objectName().toStdString() + " \"" +
                        ShownText(widget).toStdString() + "\" " + std::to_string(ratio));
      }
    }
    return found;
  }

  QApplication& application_ = gui_testing::OffscreenApp();
  const QPalette saved_ = QApplication::palette();
  app::testing::ScriptedTransport transport_;
  QtPlatform platform_{{"orv-certtool"}, ORV_TEST_SHARE_DIR};
  app::AppDelegate delegate_{
      platform_, transport_, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  EngineViewMaker engine_;
  WebViews web_views_{QStringLiteral(ORV_TEST_SHARE_DIR), [](const std::string&) {}, engine_};
  std::unique_ptr<gui_testing::AssembledWindow> assembled_;
  MainWindow* window_ = nullptr;
};

TEST_P(ContrastTest, EveryTextIsReadableBeforeAndAfterTheLogin) {
  // Run in the desktop's own dark theme (tests/gui/CMakeLists.txt), the desktop's palette is dark.
  if (!GetParam().dark && qEnvironmentVariableIsSet("ORV_TEST_DARK_DESKTOP")) {
    const QPalette desktop = QApplication::palette();
    ASSERT_LT(desktop.color(QPalette::Window).lightness(),
              desktop.color(QPalette::WindowText).lightness())
        << "the desktop's dark theme did not load";
  }
  EXPECT_EQ(unreadable(), std::vector<std::string>()) << "before the login";
  gui_testing::LogIn(window_, transport_,
                     {CodeReply(66521), QueryReply({gui_testing::AccountRecord("0")})});
  EXPECT_EQ(unreadable(), std::vector<std::string>()) << "on the status pane";
}

INSTANTIATE_TEST_SUITE_P(Palettes, ContrastTest,
                         ::testing::Values(PaletteCase{"DesktopPalette", false},
                                           PaletteCase{"Dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::desktop
