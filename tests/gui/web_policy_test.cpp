// SPDX-License-Identifier: Apache-2.0
// What the tool's web views may load: web pages and the tool's own resource files only.
#include "desktop/web_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <fstream>

namespace orv::desktop {
namespace {

TEST(WebPolicyTest, AllowsWebPagesAndResourceFilesOnly) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::filesystem::path base = root.path().toStdString();
  std::filesystem::create_directories(base / "share/EnvDetect");
  std::ofstream(base / "share/EnvDetect/index.html") << "<p>page</p>";
  std::ofstream(base / "secret.txt") << "not a resource";
  std::filesystem::create_symlink(base / "secret.txt", base / "share/EnvDetect/link.html");
  std::ofstream(base / "share-other.html") << "beside the folder, not in it";

  const WebPolicy policy(QString::fromStdString((base / "share").string()));
  const QString folder = QString::fromStdString((base / "share").string());
  struct Case {
    QString url;
    bool allowed;
  } cases[] = {
      {"https://ra.example.test/APRAWEB/SystemNews_AP.jsp", true},
      {"http://ra.example.test/faq.html", true},
      {"HTTPS://RA.EXAMPLE.TEST/", true},
      {QUrl::fromLocalFile(folder + "/EnvDetect/index.html").toString(), true},
      {QUrl::fromLocalFile(folder + "/EnvDetect/../../secret.txt").toString(), false},
      {QUrl::fromLocalFile(folder + "/EnvDetect/link.html").toString(), false},
      {QUrl::fromLocalFile(folder + "-other.html").toString(), false},
      {QUrl::fromLocalFile(folder + "/EnvDetect/missing.html").toString(), false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://ra.example.test/file", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy.allows(QUrl(c.url)), c.allowed) << c.url.toStdString();
  }
}

}  // namespace
}  // namespace orv::desktop
