// SPDX-License-Identifier: Apache-2.0
// Text colours that stay readable in any desktop palette, light or dark: the colours a palette
// draws muted text with (disabled items, hints, the chosen item on its highlight) are moved just
// far enough from their backgrounds to keep a contrast of 4.5:1, the WCAG ratio for normal text.
#ifndef ORV_DESKTOP_READABLE_COLOURS_H
#define ORV_DESKTOP_READABLE_COLOURS_H

#include <QColor>
#include <QPalette>
#include <QString>
#include <initializer_list>

class QWidget;

namespace orv::desktop {

inline constexpr double kReadableContrast = 4.5;

// ContrastRatio is the WCAG 2 contrast ratio of two opaque colours, from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// Readable returns |colour| when it keeps kReadableContrast against every one of |backgrounds|,
// otherwise the colour nearest to it on the way to |towards| that does (or |towards| itself).
QColor Readable(const QColor& colour, const QColor& towards,
                std::initializer_list<QColor> backgrounds);

// ReadableTextsStyle is the style sheet that draws the muted texts of a window in |palette| so
// that they stay readable: disabled items and hints against every background of the window, and
// the chosen navigation item's text against its highlight.
QString ReadableTextsStyle(const QPalette& palette);

// KeepTextsReadable gives |window| the style sheet |own_style| with ReadableTextsStyle of the
// application's palette, and renews it whenever the desktop's palette changes. A window with a
// style sheet hands no palette down to its widgets, so the colours go into the sheet; set it
// before the window's widgets exist, which otherwise keep the rules of an earlier sheet.
void KeepTextsReadable(QWidget* window, const QString& own_style);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_READABLE_COLOURS_H
