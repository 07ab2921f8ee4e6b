// SPDX-License-Identifier: Apache-2.0
// The certificate upload pane: the customer's PFX file goes to the service for the mobile trading
// app, with a PKCS#7 signature over the current time that proves the file's key is at hand.
#ifndef ORV_WORKFLOWS_CERT_UPLOAD_VIEW_H
#define ORV_WORKFLOWS_CERT_UPLOAD_VIEW_H

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_delegate.h"
#include "app/controls.h"
#include "app/view_controller.h"

namespace orv::workflows {

inline constexpr std::string_view kCertUploadViewId = "CERT_UPLOAD";

// SigningTimeText writes |now| as the upload signs it: "MM/DD HH:MM:SS YYYY".
std::string SigningTimeText(std::chrono::local_seconds now);

// UploadBody is the upload form: the SignedData, the PFX file's Base64 text and the account are
// percent-encoded; the time text goes as it stands (its slashes, colons and blanks included).
std::string UploadBody(const std::string& signature_base64, const std::string& time_text,
                       const std::string& pfx_base64, const std::string& account);

class CertUploadViewController : public app::ViewController {
 public:
  // |pane| is covered by the progress overlay while the upload runs.
  CertUploadViewController(app::AppDelegate& app, app::Pane& pane);
  static constexpr std::string_view kViewId = kCertUploadViewId;
  std::string_view identifier() const override { return kViewId; }

  // chosePFXFile asks for the PFX file and uploads it with the password typed in PFXpw: the
  // file is opened, the time signed, and everything sent off the UI thread under the overlay.
  // The service's answer, or what failed, is shown; the password field is emptied afterwards.
  void chosePFXFile();
  // uploadDroppedFile uploads the PFX file at |path| (dropped onto the pane) as chosePFXFile does
  // the chosen one.
  void uploadDroppedFile(const std::string& path);

  // uploadRunning tells whether an upload is under way (the button does nothing then).
  bool uploadRunning() const { return upload_running_; }

  app::TextField PFXpw{true};
  app::Button uploadButton{app::Translate("CertUploadView", "選擇憑證檔並上傳")};
  app::Label progressStage;

 private:
  // The inputs of one upload, taken on the UI thread.
  struct Upload {
    std::string password;
    std::string pfx;
    std::string time_text;
    std::string account;
    std::string url;
  };

  // readyToUpload tells whether an upload may start: none runs, and a password was typed (said
  // when not).
  bool readyToUpload();
  // uploadFile reads |path| and starts the upload under the overlay.
  void uploadFile(const std::string& path);
  // upload runs on the worker thread and returns the message to show.
  std::string upload(const Upload& job);
  void uploadDidEnd();

  app::AppDelegate& app_;
  app::Pane& pane_;
  bool upload_running_ = false;
  Upload job_;
};

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERT_UPLOAD_VIEW_H
