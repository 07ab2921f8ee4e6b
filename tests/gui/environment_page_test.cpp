// SPDX-License-Identifier: Apache-2.0
// The environment page in the tool's web view: it follows the window's light or dark colours and
// names the window system the tool runs on, which the page cannot learn from its user agent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "desktop/web/web_page.h"
#include "desktop/web_policy.h"
#include "offscreen_app.h"

namespace orv::desktop {
namespace {

// The session type matters only where the platform alone is ambiguous: "xcb" in a "wayland"
// session becomes "X11 (XWayland)". An unknown platform passes through under its own name, with
// quote and backslash dropped.
TEST(WindowSystemNameTest, NamesTheToolkitsPlatformAsAUserKnowsIt) {
  const struct {
    const char* platform;
    const char* session_type;
    const char* shown;
  } cases[] = {
      {"wayland", "wayland", "Wayland"},
      {"wayland-egl", "", "Wayland"},
      {"xcb", "x11", "X11"},
      {"xcb", "", "X11"},
      {"xcb", "wayland", "X11 (XWayland)"},
      {"offscreen", "", "offscreen"},
      {"odd'name\\", "", "oddname"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowSystemName(QString::fromLatin1(c.platform), QString::fromLatin1(c.session_type))
                  .toStdString(),
              c.shown)
        << c.platform << " / " << c.session_type;
  }
}

// Relative luminance from 0 for black to 1 for white; the three weights add up to 1. Each channel
// is made linear first, so the dark window grey 0x35 comes to about 0.036, far below its plain
// 0.21.
double Luminance(const QColor& colour) {
  const auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

// A CSS colour as getComputedStyle gives it: "rgb(r, g, b)".
QColor CssColour(const QString& css) {
  const QStringList parts = QString(css).remove(QStringLiteral("rgb(")).remove(')').split(',');
  // Four parts, as in "rgba(0, 0, 0, 0)", give an invalid colour, which the test checks for before
  // it measures anything.
  if (parts.size() != 3) return {};
  return QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
}

struct SchemeCase {
  const char* name;
  bool dark;
};

// The parameter picks the palette, which is set in the constructor so that it is in place before
// the test body makes the view.
class EnvironmentPageTest : public ::testing::TestWithParam<SchemeCase> {
 protected:
  EnvironmentPageTest() {
    if (GetParam().dark) {
      QPalette dark = QApplication::palette();
      dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
      dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
      dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
      dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
      QApplication::setPalette(dark);
    }
  }
  ~EnvironmentPageTest() override {
    // The view goes before the palette is restored, so no live page sees the colours change back.
    view_.reset();
    QApplication::setPalette(saved_);
  }

  // evaluate runs |script| in the loaded page and answers its value as text.
  QString evaluate(const QString& script) {
    // Empty means no answer yet, which differs from a script that answered with a null value.
    std::optional<QVariant> result;
    view_->page()->runJavaScript(script, [&result](const QVariant& value) { result = value; });
    // The answer arrives through the event loop, which the wait keeps running. A timeout records a
    // failure and the caller gets an empty string.
    EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, 30000))
        << script.toStdString();
    return result.value_or(QVariant()).toString();
  }

  QApplication& application_ = gui_testing::OffscreenApp();
  // Initialised before the constructor's body runs, so it holds the palette from before the dark
  // colours; it needs the application above it.
  const QPalette saved_ = QApplication::palette();
  app::WebView model_;
  const WebPolicy policy_{QStringLiteral(ORV_TEST_SHARE_DIR)};
  std::unique_ptr<QWebEngineView> view_;
};

TEST_P(EnvironmentPageTest, FollowsTheWindowsColoursAndNamesTheWindowSystem) {
  view_.reset(MakeWebView(
      model_, policy_, [](const std::string&) {}, nullptr));
  // Empty while loading, then the outcome. The signal is connected before the load starts, so its
  // end cannot be missed.
  std::optional<bool> loaded;
  QObject::connect(view_.get(), &QWebEngineView::loadFinished, view_.get(),
                   [&loaded](bool ok) { loaded = ok; });
  model_.load(QUrl::fromLocalFile(QStringLiteral(ORV_TEST_SHARE_DIR "/EnvDetect/index.html"))
                  .toString()
                  .toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded.has_value(); }, 30000));
  ASSERT_TRUE(*loaded);

  const QColor background =
      CssColour(evaluate(QStringLiteral("getComputedStyle(document.body).backgroundColor")));
  const QColor text = CssColour(evaluate(QStringLiteral("getComputedStyle(document.body).color")));
  // An invalid QColor reads as black, so without this stop an unparsed background would pass as
  // dark.
  ASSERT_TRUE(background.isValid() && text.isValid());
  EXPECT_EQ(Luminance(background) < 0.2, GetParam().dark) << background.name().toStdString();
  // Lighter over darker, so one formula serves both schemes: black on white gives 1.05 / 0.05 =
  // 21, equal colours give 1.
  const double contrast = (std::max(Luminance(text), Luminance(background)) + 0.05) /
                          (std::min(Luminance(text), Luminance(background)) + 0.05);
  EXPECT_GE(contrast, 4.5);
  EXPECT_EQ(
      evaluate(QStringLiteral("document.getElementById('session').textContent")),
      WindowSystemName(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE")));
  // The page is named for a screen reader as it names itself.
  EXPECT_EQ(view_->accessibleName(), view_->title());
  // Two empty names would also be equal.
  EXPECT_FALSE(view_->accessibleName().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, EnvironmentPageTest,
                         ::testing::Values(SchemeCase{"Light", false}, SchemeCase{"Dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::desktop
