// SPDX-License-Identifier: Apache-2.0
// The application object: the shared state every view reaches, the launch with its version
// check, and alertMessage, the one way the tool shows a message to the user.
#ifndef ORV_APP_APP_DELEGATE_H
#define ORV_APP_APP_DELEGATE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform.h"
#include "app/translation.h"
#include "app/view_controller.h"
#include "orv/version.h"
#include "service/cert_state.h"
#include "service/endpoints.h"
#include "service/transport.h"

namespace orv::app {

// The version of this build (the project's, see orv/version.h); the service names the version it
// accepts.
inline constexpr std::string_view kBuiltInVersion = ORV_VERSION;

class AppDelegate {
 public:
  AppDelegate(Platform& platform, service::Transport& transport, service::ServiceBases bases);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  Platform& platform() const { return platform_; }
  service::Transport& transport() const { return transport_; }
  const service::ServiceBases& bases() const { return bases_; }

  // applicationDidFinishLaunching runs the launch: test mode from the command line, the version
  // exchange, the FAQ address and the version check. Call it once, after the main window shows.
  // When it ends the process (exitProcess), nothing may run afterwards.
  void applicationDidFinishLaunching();

  // VerVerify returns true when |version| is exactly the built-in version. Otherwise it shows the
  // update dialog, ends the process with status 0 after "確定" and returns false. An empty
  // |version| (no usable version information) makes the dialog say the version could not be
  // checked rather than announce a new one.
  bool VerVerify(const std::string& version);

  // alertMessage queues an informational message box with |message| to the UI thread and returns
  // at once. Callable from any thread.
  void alertMessage(const std::string& message);

  // serviceUrl joins the service base chosen by the test-mode flag and |path|.
  std::string serviceUrl(std::string_view path) const;

  // querycertstate returns the state of the account's latest certificate record (kNoCertificate
  // when the service holds none, kNone for no state); opencertstatus tells whether the account has
  // the certificate service opened. Both use the shared-state account and block the calling thread.
  service::CertState querycertstate();
  bool opencertstatus();

  // instantiateControllerWithIdentifier returns a new controller for the view |identifier| with
  // its loading step done, or null for an identifier no view answers to (InstantiateController).
  std::unique_ptr<ViewController> instantiateControllerWithIdentifier(std::string_view identifier);

  // The shared state. A setter replaces the stored text; nothing is validated or trimmed.
  const std::string& getAccName() const { return acc_; }
  void setAccName(std::string value) { acc_ = std::move(value); }
  const std::string& getPassWord() const { return pass_; }
  void setPassWord(std::string value) { pass_ = std::move(value); }
  const std::string& getExportPath() const { return exportpath_; }
  void setExportPath(std::string value) { exportpath_ = std::move(value); }
  const std::string& getExportPass() const { return pfxPass_; }
  void setExportPass(std::string value) { pfxPass_ = std::move(value); }
  const std::string& getCheckCertPath() const { return checkcertpath_; }
  void setCheckCertPath(std::string value) { checkcertpath_ = std::move(value); }
  const std::string& getCheckCertPass() const { return checkcertPass_; }
  void setCheckCertPass(std::string value) { checkcertPass_ = std::move(value); }
  const std::string& getCertID() const { return certID_; }
  void setCertID(std::string value) { certID_ = std::move(value); }
  const std::string& getUrlFAQ() const { return UrlFAQ_; }
  bool getDemo() const { return isDemo_; }

 private:
  Platform& platform_;
  service::Transport& transport_;
  service::ServiceBases bases_;

  std::string acc_;
  std::string pass_;
  std::string exportpath_;
  std::string pfxPass_;
  std::string checkcertpath_;
  std::string checkcertPass_;
  std::string certID_;
  std::string UrlFAQ_;
  bool isDemo_ = false;
};

// IsTestMode tells whether the command line selects the test service: "test" exactly as argument 1.
bool IsTestMode(const std::vector<std::string>& arguments);

// WindowTitle returns the main window's title for |arguments|.
std::string WindowTitle(const std::vector<std::string>& arguments);

}  // namespace orv::app

#endif  // ORV_APP_APP_DELEGATE_H
