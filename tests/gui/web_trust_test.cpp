// SPDX-License-Identifier: Apache-2.0
// The web views against a real HTTPS server, the local RA service, whose CA no system store
// holds: its pages load only when SSL_CERT_FILE names that CA.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/web/web_page.h"
#include "offscreen_app.h"
#include "support/rasim_process.h"

namespace orv::desktop {
namespace {

QApplication& App() { return gui_testing::OffscreenApp(); }

// Loads |url| in a new web view bound to a model, as the tool's panes do; returns whether the
// page loaded.
bool Loads(const WebPolicy& policy, const std::string& url) {
  app::WebView model;
  std::unique_ptr<QWebEngineView> view(MakeWebView(
      model, policy, [](const std::string&) {}, nullptr));
  bool finished = false;
  bool ok = false;
  QObject::connect(view.get(), &QWebEngineView::loadFinished, view.get(), [&](bool result) {
    finished = true;
    ok = result;
  });
  model.load(url);
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000)) << url;
  return ok;
}

TEST(WebTrustTest, LocalServicePagesLoadOnlyWhenSslCertFileHoldsItsCa) {
  App();
  testing::RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string other_ca = dir.filePath(QStringLiteral("other.pem")).toStdString();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                         "-nodes -days 1 -subj /CN=Other -keyout /dev/null -out " +
                         other_ca + " 2>/dev/null")
                            .c_str()),
            0);
  const WebPolicy policy(QStringLiteral(ORV_TEST_SHARE_DIR));
  const std::string news = rasim.base_url() + "/APRAWEB/SystemNews_AP.jsp";

  // Refusals first: once accepted, the engine remembers the host's certificate for the run.
  ASSERT_EQ(::unsetenv("SSL_CERT_FILE"), 0);
  EXPECT_FALSE(Loads(policy, news)) << "without SSL_CERT_FILE";
  ASSERT_EQ(::setenv("SSL_CERT_FILE", other_ca.c_str(), 1), 0);
  EXPECT_FALSE(Loads(policy, news)) << "SSL_CERT_FILE with another CA";
  ASSERT_EQ(::setenv("SSL_CERT_FILE", rasim.ca_file().c_str(), 1), 0);
  EXPECT_TRUE(Loads(policy, news)) << "SSL_CERT_FILE with the service's CA";
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace orv::desktop
