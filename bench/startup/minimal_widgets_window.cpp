// SPDX-License-Identifier: Apache-2.0
// The smallest Qt Widgets program with a window of the tool's size: the yardstick of the startup
// benchmark.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel window(QStringLiteral("minimal window"));
  window.resize(1080, 720);
  window.show();
  return application.exec();
}
