// The web view module, orv-certtool-web: the only part of the tool that links the web engine.
// The program loads it with QPluginLoader the first time a pane or window needs a web view.
#include <QObject>

#include "web_page.h"
#include "web_view_maker.h"

namespace orv::app::qt {

class WebModule final : public QObject, public EngineViewMaker {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID ORV_WEB_VIEW_MAKER_IID)
  Q_INTERFACES(orv::app::qt::WebViewMaker)
};

}  // namespace orv::app::qt

#include "web_module.moc"
