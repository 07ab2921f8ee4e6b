// SPDX-License-Identifier: Apache-2.0
#include "desktop/readable_colours.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace orv::desktop {
namespace {

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// A colour drawn with some transparency shows as its mix with what lies under it.
QColor OnTop(const QColor& colour, const QColor& under) {
  return Mix(under, QColor(colour.red(), colour.green(), colour.blue()), colour.alphaF());
}

// The pole, black or white, that stands out most from |colour|.
QColor Farthest(const QColor& colour) {
  return ContrastRatio(colour, Qt::black) >= ContrastRatio(colour, Qt::white) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
}

// How far a readable text role must stand out: its worst contrast with the backgrounds.
double WorstContrast(const QColor& colour, std::initializer_list<QColor> backgrounds) {
  double worst = 21.0;
  for (const QColor& background : backgrounds) {
    worst = std::min(worst, ContrastRatio(OnTop(colour, background), background));
  }
  return worst;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable(const QColor& colour, const QColor& towards,
                std::initializer_list<QColor> backgrounds) {
  if (WorstContrast(colour, backgrounds) >= kReadableContrast) return colour;
  // Over an opaque background the colour is what the eye gets.
  const QColor start = OnTop(colour, *backgrounds.begin());
  constexpr int kSteps = 40;
  for (int step = 1; step <= kSteps; ++step) {
    const QColor candidate = Mix(start, towards, static_cast<double>(step) / kSteps);
    if (WorstContrast(candidate, backgrounds) >= kReadableContrast) return candidate;
  }
  return towards;
}

QString ReadableTextsStyle(const QPalette& palette) {
  const auto colour = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role) {
    return palette.color(group, role);
  };
  const QColor window = colour(QPalette::Active, QPalette::Window);
  // The window, the fields, the navigation column (on the alternate base) and the buttons, whose
  // faces the style shades up to the light colour.
  const std::initializer_list<QColor> backgrounds = {
      window,
      colour(QPalette::Active, QPalette::Base),
      colour(QPalette::Active, QPalette::AlternateBase),
      colour(QPalette::Active, QPalette::Button),
      colour(QPalette::Active, QPalette::Midlight),
      colour(QPalette::Active, QPalette::Light)};
  // Toward the pole that stands out from the window: dark text in a light palette, light text in
  // a dark one.
  const QColor pole = Farthest(window);
  const QColor disabled =
      Readable(colour(QPalette::Disabled, QPalette::ButtonText), pole, backgrounds);
  const QColor hint =
      Readable(colour(QPalette::Active, QPalette::PlaceholderText), pole, backgrounds);
  const QColor marked = colour(QPalette::Active, QPalette::HighlightedText);
  const QColor highlight =
      Readable(colour(QPalette::Active, QPalette::Highlight), Farthest(marked), {marked});
  return QStringLiteral(
             "QPushButton:disabled, QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled "
             "{ color: %1; }\n"
             "QFrame#navigation QPushButton:disabled { color: %1; }\n"
             "QLabel#welcomeHint { color: %2; }\n"
             "QFrame#navigation QPushButton:checked { background: %3; color: %4; }\n")
      .arg(disabled.name(), hint.name(), highlight.name(), marked.name());
}

namespace {

// Follows the desktop's palette for one window.
class ReadableColoursKeeper final : public QObject {
 public:
  ReadableColoursKeeper(QWidget* window, QString own_style)
      : QObject(window), window_(window), own_style_(std::move(own_style)) {
    apply();
    window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::ApplicationPaletteChange) apply();
    return false;
  }

 private:
  void apply() { window_->setStyleSheet(own_style_ + ReadableTextsStyle(QApplication::palette())); }

  QWidget* window_;
  const QString own_style_;
};

}  // namespace

void KeepTextsReadable(QWidget* window, const QString& own_style) {
  new ReadableColoursKeeper(window, own_style);
}

}  // namespace orv::desktop
