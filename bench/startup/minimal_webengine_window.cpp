// SPDX-License-Identifier: Apache-2.0
// The smallest Qt WebEngine program: a window holding one web view with a local page. The
// startup benchmark shows it for comparison: what a web engine made at start costs.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QWebEngineView window;
  window.resize(1080, 720);
  window.setHtml(QStringLiteral("<p>minimal web window</p>"));
  window.show();
  return application.exec();
}
