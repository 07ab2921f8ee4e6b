#include "program.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <utility>

#include "resource_folder.h"
#include "workflow_views.h"

namespace orv::app::qt {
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

bool HasArgument(const std::vector<std::string>& arguments,
                 std::initializer_list<const char*> any) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    for (const char* name : any) {
      if (arguments[i] == name) return true;
    }
  }
  return false;
}

void SetIfUnset(const char* name, const char* value) { ::setenv(name, value, /*overwrite=*/0); }

}  // namespace

Program::Program(ProgramSettings settings)
    : platform_(settings.arguments, settings.resource_folder),
      curl_(settings.transport ? nullptr : std::make_unique<service::CurlTransport>()),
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
}

Program::~Program() {
  // The widgets go before the controllers whose controls they show.
  window_.reset();
}

void Program::show() {
  window_->show();
  WhenExposed(*window_, [this] { delegate_.applicationDidFinishLaunching(); });
}

bool AnsweredOnTheCommandLine(const std::vector<std::string>& arguments) {
  return HasArgument(arguments, {"--help", "-h", "--version"});
}

std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& arguments) {
  const std::string name_and_version = "orv-certtool " + std::string(kBuiltInVersion) + "\n";
  if (HasArgument(arguments, {"--help", "-h"})) {
    return QCoreApplication::translate(
               "Program",
               "用法：orv-certtool [--lang zh_TW|en] [test] [notrenew]\n"
               "      orv-certtool --check-expiry [--print]\n"
               "ORV證劵軟體憑證工具：登入交易帳號後，查詢、申請、更新、補發、檢查及上傳憑證。\n"
               "\n"
               "  test              第一個參數為 test 時，連線至測試服務\n"
               "  notrenew          參數中含有 notrenew 時，略過版本比對\n"
               "  --lang zh_TW|en   介面使用繁體中文或英文，並記住此選擇\n"
               "  --check-expiry    檢查已記錄的憑證檔，30 天內到期者以桌面通知提醒後結束\n"
               "  --print           與 --check-expiry 並用時，列出記錄而不發通知\n"
               "  --help            顯示本說明後結束\n"
               "  --version         顯示版本後結束\n")
        .toStdString();
  }
  if (HasArgument(arguments, {"--version"})) return name_and_version;
  return std::nullopt;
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

std::string UnknownLanguageMessage(const std::string& code) {
  return QCoreApplication::translate("Program",
                                     "orv-certtool：不支援的介面語言「%1」，請使用 zh_TW 或 en。\n")
      .arg(QString::fromStdString(code))
      .toStdString();
}

void PrepareApplication(QApplication& application, const std::string& resource_folder,
                        InterfaceLanguage language) {
  application.setApplicationName(QStringLiteral("orv-certtool"));
  application.setApplicationVersion(
      QString::fromLatin1(kBuiltInVersion.data(), static_cast<int>(kBuiltInVersion.size())));
  application.setDesktopFileName(QStringLiteral("orv-certtool"));
  UseInterfaceLanguage(application, language);
  UseTraditionalChineseFace(application);
  // The tool's own copy of the icon is the picture the package puts into the icon theme; a theme
  // lookup, which reads the theme's folders, is left for a copy that is missing.
  const QString own_icon = QString::fromStdString(resource_folder + "/orv-certtool.svg");
  application.setWindowIcon(QFileInfo::exists(own_icon)
                                ? QIcon(own_icon)
                                : QIcon::fromTheme(QStringLiteral("orv-certtool")));
}

}  // namespace orv::app::qt
