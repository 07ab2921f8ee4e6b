// orv-certtool: the desktop program. It puts together the Qt platform, the HTTPS transport, the
// application's controllers and the main window, shows the window, and then runs the launch
// (version check) from the event loop, so the window is on screen while the request runs.
#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "main_window.h"
#include "qt_platform.h"
#include "resource_folder.h"
#include "service/curl_transport.h"
#include "service/endpoints.h"
#include "view_factory.h"
#include "web_page.h"
#include "workflow_views.h"
#include "workflows/certificate_workflows.h"

namespace {

using namespace orv;

// Traditional Chinese glyph forms differ from the Simplified and Japanese ones that a generic
// CJK fallback may pick, so the program asks for the Traditional Chinese face when it is there.
void UseTraditionalChinese(QApplication& application, QTranslator& translator) {
  QLocale::setDefault(
      QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
  if (translator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    application.installTranslator(&translator);
  }
  for (const char* family : {"Noto Sans CJK TC", "Noto Sans TC"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
      QFont font = application.font();
      font.setFamily(QString::fromLatin1(family));
      application.setFont(font);
      break;
    }
  }
}

// Runs |launch| once the window is really on screen (its first frame exposed), at most a second
// after it was shown, so the blocking version request never leaves an empty frame.
void WhenExposed(QWidget& window, std::function<void()> launch) {
  auto* timer = new QTimer(&window);
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, waited, launch] {
    QWindow* handle = window.windowHandle();
    if ((handle == nullptr || !handle->isExposed()) && ++*waited < 50) return;
    timer->stop();
    timer->deleteLater();
    launch();
  });
  timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  // The controllers see the command line as given; QApplication takes its own options out.
  const std::vector<std::string> arguments(argv, argv + argc);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("orv-certtool"));
  application.setDesktopFileName(QStringLiteral("orv-certtool"));
  QTranslator translator;
  UseTraditionalChinese(application, translator);

  const std::string resources = app::qt::ResourceFolder();
  application.setWindowIcon(
      QIcon::fromTheme(QStringLiteral("orv-certtool"),
                       QIcon(QString::fromStdString(resources + "/orv-certtool.svg"))));

  app::qt::QtPlatform platform(arguments, resources);
  service::CurlTransport transport;
  app::AppDelegate delegate(platform, transport, service::BuiltInServiceBases());

  app::qt::WebPolicy policy(QString::fromStdString(resources));
  app::qt::ViewFactory views;
  app::qt::RegisterShellViews(views, policy,
                              [&platform](const std::string& line) { platform.log(line); });
  app::qt::RegisterWorkflowViews(views);
  platform.setViewFactory(&views);

  auto window = std::make_unique<app::qt::MainWindow>(platform, views, policy);
  platform.setMainWindow(window.get());
  app::mainWindowController window_controller(platform);
  window_controller.windowDidLoad();

  app::mainController main_view(delegate);
  workflows::CertificateWorkflows certificate_workflows(delegate, main_view);
  window->bind(main_view);
  window->show();
  WhenExposed(*window, [&delegate] { delegate.applicationDidFinishLaunching(); });

  const int status = application.exec();
  // The widgets go before the controllers whose controls they show.
  window.reset();
  return status;
}
