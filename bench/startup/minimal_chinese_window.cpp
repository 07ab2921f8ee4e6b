// SPDX-License-Identifier: Apache-2.0
// The minimal window as the tool has to start it: Traditional Chinese locale, Qt's Chinese
// translations and the Traditional Chinese face, with one word laid out before the window is
// shown. What the tool's language costs its first window, apart from everything else it does.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLocale::setDefault(
      QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
  QTranslator translator;
  if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  for (const char* family : {"Noto Sans CJK TC", "Noto Sans TC"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
      QFont font = QApplication::font();
      font.setFamily(QString::fromLatin1(family));
      QApplication::setFont(font);
      break;
    }
  }
  QLabel window(QString::fromUtf8("帳號"));
  window.adjustSize();  // lays the word out in that face, as the tool's login bar is
  window.resize(1080, 720);
  window.show();
  return application.exec();
}
