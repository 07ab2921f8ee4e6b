// SPDX-License-Identifier: Apache-2.0
// The upload endpoint: a PFX file with a PKCS#7 signature over the time text, made here with the
// openssl command from the demo PFX files.
#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "ra_client.h"
#include "rasim_test_util.h"
#include "support/rasim_process.h"

namespace orv::testing {
namespace {

std::string TimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d %H:%M:%S %Y", &local);
  return text;
}

class RasimUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rasim_.ok()) << rasim_.error();
    time_ = TimeText();
    for (const char* account : {"C123456789", "D123456789"}) {
      std::string pfx = (rasim_.data_dir() / "demo" / (std::string(account) + "_ORV.pfx")).string();
      pfx_[account] = Base64File(pfx);
      auto both = rasim_.temp_dir() / (std::string(account) + ".pem");
      Openssl({"pkcs12", "-in", pfx, "-passin", "pass:demo1234", "-nodes", "-out", both.string()});
      signature_[account] = Sign(both, time_);
    }
  }

  // Sign makes the tool's SignedData: content included, SHA-1, no signed attributes.
  std::string Sign(const std::filesystem::path& key_and_cert, const std::string& content) {
    auto in = rasim_.temp_dir() / "content.txt";
    auto out = rasim_.temp_dir() / "signature.der";
    WriteFile(in, content);
    Openssl({"smime", "-sign", "-binary", "-nodetach", "-md", "sha1", "-noattr", "-signer",
             key_and_cert.string(), "-outform", "DER", "-in", in.string(), "-out", out.string()});
    return ReadFile(out);
  }

  std::string Upload(const std::string& signature_der, const std::string& time,
                     const std::string& pfx_base64, const std::string& pid) {
    return client_
        .Post("/APRAWEB/apupload.jsp",
              "phoneType=sorbel&pkcs7signature=" + UrlEncode(Base64(signature_der)) +
                  "&time=" + time + "&pfx=" + UrlEncode(pfx_base64) + "&pid=" + pid)
        .body;
  }

  RasimProcess rasim_;
  RaClient client_{rasim_};
  std::string time_;
  std::map<std::string, std::string> pfx_;
  std::map<std::string, std::string> signature_;
};

TEST_F(RasimUploadTest, AcceptsTheAccountsOwnPfxSignedOverTheTime) {
  EXPECT_EQ(Upload(signature_["C123456789"], time_, pfx_["C123456789"], "C123456789"),
            "0\t憑證上傳成功");
}

TEST_F(RasimUploadTest, RefusesUploadsThatDoNotProveTheAccountsCertificate) {
  std::string tampered = signature_["C123456789"];
  tampered.back() = static_cast<char>(tampered.back() ^ 0x01);  // inside the signature value
  std::string other_time = time_;
  other_time[0] = other_time[0] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string signature;
    std::string time;
    std::string pfx;
    std::string pid;
    std::string code;
  };
  const Case cases[] = {
      {"signature does not verify", tampered, time_, pfx_["C123456789"], "C123456789", "4002"},
      {"time differs from the signed text", signature_["C123456789"], other_time,
       pfx_["C123456789"], "C123456789", "4003"},
      {"certificate of another account", signature_["C123456789"], time_, pfx_["C123456789"],
       "A123456789", "4004"},
      {"expired certificate", signature_["D123456789"], time_, pfx_["D123456789"], "D123456789",
       "4006"},
      {"PFX of another certificate", signature_["C123456789"], time_, pfx_["D123456789"],
       "C123456789", "4005"},
      {"signature not PKCS#7", "not a signature", time_, pfx_["C123456789"], "C123456789", "4001"},
      {"PFX not PKCS#12", signature_["C123456789"], time_, "QUJDRA==", "C123456789", "4001"},
      {"no PFX", signature_["C123456789"], time_, "", "C123456789", "4001"},
  };
  for (const Case& c : cases) {
    std::string reply = Upload(c.signature, c.time, c.pfx, c.pid);
    EXPECT_EQ(Split(reply, '\t')[0], c.code) << c.what << ": " << reply;
  }
}

}  // namespace
}  // namespace orv::testing
