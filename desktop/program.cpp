// SPDX-License-Identifier: Apache-2.0
#include "desktop/program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "desktop/core/resource_folder.h"
#include "desktop/workflow_views.h"
#include "service/curl_transport.h"

namespace orv::desktop {
namespace {

// BusyCursorTransport shows the busy cursor while a request blocks the UI thread (login,
// navigation, queries); requests of worker threads run under the progress overlay instead.
class BusyCursorTransport final : public service::ForwardingTransport {
 public:
  using ForwardingTransport::ForwardingTransport;

 private:
  service::HttpReply around(const std::string&,
                            const std::function<service::HttpReply()>& pass_on) override {
    const BusyCursor busy;
    return pass_on();
  }

  class BusyCursor {
   public:
    BusyCursor() : on_ui_thread_(QThread::currentThread() == qApp->thread()) {
      if (on_ui_thread_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor() {
      if (on_ui_thread_) QApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

   private:
    bool on_ui_thread_;
  };
};

// CurlOnFirstRequest makes the libcurl transport when the first request goes out, which is after
// the window is on screen: libcurl's global set-up (with OpenSSL's) would otherwise delay it.
class CurlOnFirstRequest final : public service::Transport {
 public:
  // The CA file is the one named when the program started, as for a transport made at once.
  CurlOnFirstRequest() : ca_file_(service::CurlTransport::TrustedCaFileFromEnvironment()) {}

  service::HttpReply sendRequest(const std::string& url, const std::string& body,
                                 std::chrono::seconds timeout) override {
    return curl().sendRequest(url, body, timeout);
  }
  service::HttpReply sendSynchronousRequest(const std::string& url, const std::string& body,
                                            std::chrono::seconds timeout) override {
    return curl().sendSynchronousRequest(url, body, timeout);
  }

 private:
  // Requests may come from worker threads: the transport is made once, by the first of them.
  service::CurlTransport& curl() {
    std::call_once(made_, [this] { curl_ = std::make_unique<service::CurlTransport>(ca_file_); });
    return *curl_;
  }

  std::string ca_file_;
  std::once_flag made_;
  std::unique_ptr<service::CurlTransport> curl_;
};

// Traditional Chinese glyph forms differ from the Simplified and Japanese ones that a generic
// CJK fallback may pick, so the program asks for the Traditional Chinese face when it is there,
// also in English, where the service's own replies may still be Chinese.
void UseTraditionalChineseFace(QApplication& application) {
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
// after it was shown.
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

// Qt's own options, which QApplication takes out of the command line: those that take a value,
// then the others.
constexpr const char* kQtValueOptions[] = {"platform",      "platformpluginpath",
                                           "platformtheme", "plugin",
                                           "qmljsdebugger", "qwindowgeometry",
                                           "qwindowicon",   "qwindowtitle",
                                           "session",       "display",
                                           "geometry",      "style",
                                           "stylesheet",    "name",
                                           "title"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void AddHidden(QCommandLineParser& parser, const char* name, bool takes_value) {
  QCommandLineOption option(QString::fromLatin1(name));
  if (takes_value) option.setValueName(QStringLiteral("VALUE"));
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(option);
}

void SetIfUnset(const char* name, const char* value) { ::setenv(name, value, /*overwrite=*/0); }

}  // namespace

Program::Program(ProgramSettings settings)
    : platform_(settings.arguments, settings.resource_folder),
      curl_(settings.transport ? nullptr : std::make_unique<CurlOnFirstRequest>()),
      busy_transport_(
          std::make_unique<BusyCursorTransport>(settings.transport ? *settings.transport : *curl_)),
      delegate_(platform_, *busy_transport_, settings.bases),
      web_views_(
          QString::fromStdString(settings.resource_folder),
          [this](const std::string& line) { platform_.log(line); },
          QString::fromStdString(settings.web_module.empty() ? WebModuleFile()
                                                             : settings.web_module)),
      window_controller_(platform_),
      main_view_(delegate_),
      certificate_workflows_(delegate_, main_view_) {
  if (settings.exit) platform_.setExitHandler(std::move(settings.exit));
  RegisterShellViews(views_, web_views_);
  RegisterWorkflowViews(views_);
  platform_.setViewFactory(&views_);
  window_ = std::make_unique<MainWindow>(platform_, views_, web_views_);
  platform_.setMainWindow(window_.get());
  window_controller_.windowDidLoad();
  window_->bind(main_view_);
  // A file the desktop asked to open waits for the login that the check pane needs.
  main_view_.onLogin([this] { openPendingFile(); });
}

Program::~Program() {
  // The widgets go before the controllers whose controls they show.
  window_.reset();
}

void Program::show() {
  window_->show();
  WhenExposed(*window_, [this] { delegate_.applicationDidFinishLaunching(); });
}

void Program::bringForward(const QVariantMap& platform_data) {
  // Qt's platforms take the desktop's start-up token from the environment as they activate.
  const QString token = platform_data.value(QStringLiteral("activation-token")).toString();
  if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
  const QString startup_id = platform_data.value(QStringLiteral("desktop-startup-id")).toString();
  if (!startup_id.isEmpty()) qputenv("DESKTOP_STARTUP_ID", startup_id.toUtf8());
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
  // A box open over the window is what the customer answers first.
  if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != window_.get()) {
    box->raise();
    box->activateWindow();
  }
  platform_.log("brought forward");
}

void Program::openFile(const std::string& path) {
  pending_file_ = path;
  platform_.log("to open in the check pane: " + path);
  if (main_view_.isLogin()) openPendingFile();
}

void Program::openPendingFile() {
  if (pending_file_.empty()) return;
  certificate_workflows_.checkCert.presetPath(std::exchange(pending_file_, {}));
  main_view_.showCheckCert();
  // A pane that opened took the file; one that refused (no usable certificate) must not offer it
  // at a later visit.
  certificate_workflows_.checkCert.presetPath({});
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  QCommandLineParser parser;
  // Qt's options are single-dash words (-platform offscreen); the tool's own take both forms.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption check(QStringLiteral("check-expiry"));
  const QCommandLineOption print(QStringLiteral("print"));
  const QCommandLineOption lang(QStringLiteral("lang"), QString(), QStringLiteral("CODE"));
  parser.addOptions({help, version, check, print, lang});
  for (const char* name : kQtValueOptions) AddHidden(parser, name, true);
  for (const char* name : kQtFlagOptions) AddHidden(parser, name, false);
  // Any argument containing "notrenew" skips the version comparison, "--notrenew" too: the
  // controllers read it from the command line as given, and the parser does not see it.
  QStringList words;
  for (const std::string& argument : arguments) {
    if (words.isEmpty() || argument.find("notrenew") == std::string::npos) {
      words << QString::fromLocal8Bit(argument.c_str());
    }
  }
  CommandLine line;
  if (words.isEmpty()) return line;
  if (!parser.parse(words)) {
    line.request = CommandLine::Request::kUsageError;
    line.error = parser.errorText().toStdString();
    return line;
  }
  if (parser.isSet(help)) {
    line.request = CommandLine::Request::kHelp;
  } else if (parser.isSet(version)) {
    line.request = CommandLine::Request::kVersion;
  } else if (parser.isSet(check)) {
    line.request = CommandLine::Request::kExpiryCheck;
  }
  // "test" selects the test service; another word names the file to check when it is one.
  for (const QString& word : parser.positionalArguments()) {
    const QFileInfo file(word);
    if (word != QLatin1String("test") && file.isFile()) {
      line.file = file.absoluteFilePath().toStdString();
      break;
    }
  }
  return line;
}

std::string HelpText() {
  return QCoreApplication::translate(
             "Program",
             "用法：orv-certtool [--lang zh_TW|en] [test] [notrenew] [憑證檔]\n"
             "    或：orv-certtool --check-expiry [--print]\n"
             "ORV證劵軟體憑證工具：登入交易帳號後，查詢、申請、更新、補發、檢查及上傳憑證。\n"
             "已在執行時，再次啟動會將已開啟的視窗帶到前景。\n"
             "\n"
             "  test                 第一個參數為 test 時，連線至測試服務\n"
             "  notrenew             參數中含有 notrenew 時，略過版本比對\n"
             "  憑證檔               登入後以「憑證檢查」開啟此 PFX 檔\n"
             "  --lang=CODE          介面使用繁體中文（zh_TW）或英文（en），並記住此選擇；\n"
             "                       記住的選擇優先於 LANG 等語系設定（也可寫成 --lang CODE）\n"
             "  --check-expiry       檢查已記錄的憑證檔，30 天內到期者以桌面通知提醒後結束\n"
             "  --print              與 --check-expiry 並用時，列出記錄而不發通知\n"
             "  -h, --help           顯示本說明後結束\n"
             "  --version            顯示版本後結束\n"
             "\n"
             "也接受 Qt 的選項，例如 -platform NAME、-style NAME、-reverse。\n"
             "環境變數 SSL_CERT_FILE：驗證憑證服務所用的 CA 憑證檔（預設為系統的 CA 憑證）。\n")
      .toStdString();
}

std::string VersionText() { return "orv-certtool " + std::string(app::kBuiltInVersion) + "\n"; }

std::string UsageErrorText(const std::string& error) {
  return QCoreApplication::translate(
             "Program",
             "orv-certtool：%1\n"
             "用法：orv-certtool [--lang zh_TW|en] [test] [notrenew] [憑證檔]\n"
             "請執行「orv-certtool --help」以取得說明。\n")
      .arg(QString::fromStdString(error))
      .toStdString();
}

bool WriteAll(const std::string& text, std::FILE* out) {
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fflush(out) == 0 && written && std::ferror(out) == 0;
}

void QuietExpectedNoise() {
  // The toolkit's reports of expected events (the graphics set-up of the web engine, platform
  // plugin notes) are not the user's business; a user who sets QT_LOGGING_RULES gets them back.
  SetIfUnset("QT_LOGGING_RULES", "qt.webenginecontext.info=false;qt.qpa.*=false");
  // Chromium's own error lines (e.g. about the local service's certificate, which the tool
  // checks itself) stay out of the terminal unless the user chose a log level of their own.
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string chromium = flags != nullptr ? flags : "";
  if (chromium.find("--log-level") == std::string::npos) {
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
             (chromium.empty() ? "" : chromium + " ").append("--log-level=3").c_str(), 1);
  }
}

void NameApplication(QApplication& application) {
  application.setApplicationName(QStringLiteral("orv-certtool"));
  application.setApplicationVersion(QString::fromLatin1(
      app::kBuiltInVersion.data(), static_cast<int>(app::kBuiltInVersion.size())));
  // The desktop entry is named after the tool's D-Bus name (tw.orv.certtool.desktop).
  application.setDesktopFileName(QStringLiteral("tw.orv.certtool"));
}

void PrepareApplication(QApplication& application, const std::string& resource_folder,
                        InterfaceLanguage language) {
  UseInterfaceLanguage(application, language);
  UseTraditionalChineseFace(application);
  // The tool's own copy of the icon is the picture the package puts into the icon theme; a theme
  // lookup, which reads the theme's folders, is left for a copy that is missing.
  const QString own_icon = QString::fromStdString(resource_folder + "/orv-certtool.svg");
  application.setWindowIcon(QFileInfo::exists(own_icon)
                                ? QIcon(own_icon)
                                : QIcon::fromTheme(QStringLiteral("orv-certtool")));
}

}  // namespace orv::desktop
