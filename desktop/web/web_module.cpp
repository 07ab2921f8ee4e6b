// SPDX-License-Identifier: Apache-2.0
// The web view module, orv-certtool-web: the only part of the tool that links the web engine.
// The program loads it with QPluginLoader the first time a pane or window needs a web view.
#include <QObject>
#include <QOpenGLContext>

#include "desktop/web/web_page.h"
#include "desktop/web_view_maker.h"

// The web engine's own set-up of the graphics context its views share with the toolkit. The
// engine runs it by itself only when it is linked into the program, before the application object
// exists; loaded later, it leaves it to its user. Qt exports it without a public header.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}  // namespace QtWebEngineCore

namespace orv::desktop {

class WebModule final : public QObject, public EngineViewMaker {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID ORV_WEB_VIEW_MAKER_IID)
  Q_INTERFACES(orv::desktop::WebViewMaker)

 public:
  // Made on the UI thread when the program loads the module, before any web view exists. A
  // program that asked for the shared context at its start already has one.
  WebModule() {
    if (QOpenGLContext::globalShareContext() == nullptr) QtWebEngineCore::initialize();
  }
};

}  // namespace orv::desktop

#include "web_module.moc"
