// orv-grab-screen FILE.png: saves the whole X display as a PNG picture. The screenshot script
// uses it on the virtual display, so taking the README's picture needs no image tools.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: orv-grab-screen FILE.png\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    std::fprintf(stderr, "orv-grab-screen: no screen\n");
    return 1;
  }
  const QPixmap picture = screen->grabWindow(0);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "orv-grab-screen: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
