// SPDX-License-Identifier: Apache-2.0
// The texts between the controllers (UTF-8 std::string) and Qt (QString).
#ifndef ORV_DESKTOP_CORE_QT_STRINGS_H
#define ORV_DESKTOP_CORE_QT_STRINGS_H

#include <QString>
#include <string>

namespace orv::desktop {

inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string ToStdString(const QString& text) { return text.toStdString(); }

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_QT_STRINGS_H
