// SPDX-License-Identifier: Apache-2.0
// The upload pane: the signing time text, the upload body field by field with its encodings, the
// signature a standard verifier accepts, the service's answer shown without line ends, and what
// the customer reads when something fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/percent_encoding.h"
#include "test_ca.h"
#include "workflow_fixture.h"
#include "workflows/cert_upload_view.h"
#include "workflows/certificate_files.h"

namespace orv::workflows {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const std::string kPassword = "upload pass";
const std::string kSerial = "0B1D";
const std::string kUploadUrl = kBases.production + "/APRAWEB/apupload.jsp";

TEST(SigningTimeTextTest, MonthDayTimeThenTheCalendarYear) {
  using namespace std::chrono;
  const local_days new_year{year{2027} / 1 / 1};
  EXPECT_EQ(SigningTimeText(new_year - seconds{1}), "12/31 23:59:59 2026");
  EXPECT_EQ(SigningTimeText(new_year), "01/01 00:00:00 2027");
  EXPECT_EQ(SigningTimeText(local_days{year{2026} / 3 / 5} + hours{7} + minutes{8} + seconds{9}),
            "03/05 07:08:09 2026");
}

// FormFields splits a form body at "&" into its raw "name=value" segments.
std::vector<std::string> FormFields(const std::string& body) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = body.find('&', start)) != std::string::npos; start = end + 1) {
    fields.push_back(body.substr(start, end - start));
  }
  fields.push_back(body.substr(start));
  return fields;
}

class CertUploadTest : public WorkflowFixture {
 protected:
  static void SetUpTestSuite() { file_ = std::make_unique<SuitePfx>(kPassword, kSerial); }
  static void TearDownTestSuite() { file_.reset(); }

  CertUploadTest() {
    platform.files()["/home/customer/A123456789_ORV.pfx"] = file_->pfx;
    platform.files()["/home/customer/other.pfx"] = "not this one";
    platform.setNow(std::chrono::local_days{std::chrono::year{2026} / 12 / 31} + hours{23} +
                    minutes{59} + seconds{58});
  }

  void choose(std::vector<std::string> paths) {
    platform.expectPanel(
        {.answer = {true, std::move(paths)}, .check = [](const app::OpenPanel& panel) {
           EXPECT_TRUE(panel.can_choose_files);
           EXPECT_FALSE(panel.can_choose_directories);
           EXPECT_TRUE(panel.allows_multiple_selection);
           EXPECT_EQ(panel.allowed_file_types, std::vector<std::string>{"pfx"});
         }});
  }

  // upload types |password|, chooses |paths| and lets the upload run to its message.
  void upload(const std::string& password, std::vector<std::string> paths,
              const std::string& message) {
    view.PFXpw.setText(password);
    choose(std::move(paths));
    view.uploadButton.press();
    platform.expectAlert(message);
    platform.runUiQueue();
    EXPECT_EQ(view.PFXpw.text(), "");
    EXPECT_FALSE(view.uploadRunning());
    EXPECT_TRUE(pane.enabled());
  }

  static inline std::unique_ptr<SuitePfx> file_;
  app::Pane pane{"upload_view"};
  CertUploadViewController view{app, pane};
};

TEST_F(CertUploadTest, SendsTheWholeFileTheSignedTimeAndTheAccount) {
  SKIP_WITHOUT_OPENSSL();
  transport.reply("0\tOK\r\n");
  upload(kPassword, {"/home/customer/A123456789_ORV.pfx", "/home/customer/other.pfx"}, "0\tOK");

  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, kUploadUrl);
  const std::vector<std::string> fields = FormFields(requests[0].body);
  ASSERT_EQ(fields.size(), 5u) << requests[0].body;
  EXPECT_EQ(fields[0], "phoneType=sorbel");
  EXPECT_EQ(fields[2], "time=12/31 23:59:58 2026") << "the time goes unencoded";
  TQBytes pfx_base64;
  const TQBytes pfx = ToBytes(file_->pfx);
  ASSERT_EQ(TQBase64Encode(&pfx, &pfx_base64), TQ_OK);
  EXPECT_EQ(fields[3], "pfx=" + base::PercentEncode(ToText(pfx_base64)))
      << "the file exactly as read";
  EXPECT_EQ(fields[3].find_first_of("+/="), 3u) << "only the field's own '=' is raw";
  EXPECT_EQ(fields[4], "pid=A123456789");

  // The signature covers the time text, with the file's certificate; openssl checks it.
  ASSERT_EQ(fields[1].rfind("pkcs7signature=", 0), 0u);
  const std::string signature = FormValue("&" + fields[1], "pkcs7signature");
  test_support::TempDir dir;
  test_support::WriteFile(dir.File("sd.b64"), signature);
  const auto verified = test_support::RunCommand(
      "openssl base64 -d -A -in " + test_support::ShellQuote(dir.File("sd.b64")) +
      " | openssl cms -verify -binary -noverify -inform DER -certsout " +
      test_support::ShellQuote(dir.File("signer.pem")) + " && openssl x509 -noout -serial -in " +
      test_support::ShellQuote(dir.File("signer.pem")));
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_EQ(verified.out, "12/31 23:59:58 2026serial=0B1D\n");
  EXPECT_EQ(platform.logLines().back(), "UPLOAD Cert 0\tOK\r\n data 6");
}

TEST_F(CertUploadTest, ReplyLinesAreJoinedAndTheAccountCannotAddFields) {
  app.setAccName("a1&x=1");
  transport.reply("第一行\n第二行\r\n");
  upload(kPassword, {"/home/customer/A123456789_ORV.pfx"}, "第一行第二行");
  const std::vector<std::string> fields = FormFields(transport.requests()[0].body);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[4], "pid=A1%26X%3D1");
}

TEST_F(CertUploadTest, FailuresSayWhatFailedAndSendNothing) {
  struct Case {
    std::string password;
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{"wrong", "/home/customer/A123456789_ORV.pfx", "憑證密碼錯誤"},
                        Case{kPassword, "/home/customer/other.pfx", "憑證格式錯誤"},
                        Case{kPassword, "/home/customer/none.pfx", "憑證格式錯誤"}}) {
    SCOPED_TRACE(c.path);
    upload(c.password, {c.path}, c.message);
  }
  EXPECT_TRUE(transport.requests().empty());
}

TEST_F(CertUploadTest, NoAnswerIsSaid) {
  for (const char* error : {"Operation timed out", ""}) {
    if (*error != '\0') {
      transport.fail(error);
    } else {
      transport.reply("\xff\xfe");  // not UTF-8: no readable answer
    }
    upload(kPassword, {"/home/customer/A123456789_ORV.pfx"},
           "上傳憑證失敗：服務沒有回應，請稍後再試");
  }
}

TEST_F(CertUploadTest, EmptyPasswordAsksForItAndACancelledChooserSaysNothing) {
  view.uploadButton.press();
  platform.expectAlert("憑證密碼為空白");
  platform.runUiQueue();

  view.PFXpw.setText(kPassword);
  platform.expectPanel({.answer = {false, {}}});
  view.PFXpw.pressReturn();
  EXPECT_EQ(view.PFXpw.text(), "");
  EXPECT_TRUE(transport.requests().empty());
}

}  // namespace
}  // namespace orv::workflows
