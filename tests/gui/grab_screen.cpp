// SPDX-License-Identifier: Apache-2.0
// orv-grab-screen FILE.png [WINDOW]: saves the X display, or only the window with the given id,
// as a PNG picture. The screenshot script uses it on the virtual display, so taking the README's
// picture needs no image tools.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: orv-grab-screen FILE.png [WINDOW]\n");
    return 2;
  }
  WId window = 0;
  if (argc == 3) {
    bool ok = false;
    window = static_cast<WId>(QString::fromLocal8Bit(argv[2]).toULongLong(&ok, 0));
    if (!ok) {
      std::fprintf(stderr, "orv-grab-screen: not a window id: %s\n", argv[2]);
      return 2;
    }
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    std::fprintf(stderr, "orv-grab-screen: no screen\n");
    return 1;
  }
  const QPixmap picture = screen->grabWindow(window);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "orv-grab-screen: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
